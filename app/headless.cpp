#include "headless.h"

namespace quernavil {

int runHeadless(int, char**) {
    return -1;
}

}  // namespace quernavil
