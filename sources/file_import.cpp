#include "file_import.h"

namespace quernavil {}  // namespace quernavil
