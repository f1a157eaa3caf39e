// Places in the window layout are given in twips; 15 twips make one pixel.
#pragma once

#include <QRect>

namespace quernavil {

constexpr int twips(int value) {
    return value / 15;
}

constexpr QRect twipsRect(int left, int top, int width, int height) {
    return QRect(twips(left), twips(top), twips(width), twips(height));
}

}  // namespace quernavil
