#include "platform/LetterBox.h"

#include <algorithm>
#include <cmath>

namespace suzuri {

LetterBox FitLetterBox(int windowW, int windowH, int pictureW, int pictureH) {
    LetterBox box;
    if (windowW <= 0 || windowH <= 0 || pictureW <= 0 || pictureH <= 0) {
        box.width = std::max(0, pictureW);
        box.height = std::max(0, pictureH);
        return box;
    }
    // Compared as products so that equal shapes fill the window exactly, without bars.
    const long long across = static_cast<long long>(windowW) * pictureH;
    const long long down = static_cast<long long>(windowH) * pictureW;
    if (across == down) {
        box.scale = static_cast<double>(windowW) / pictureW;
        box.width = windowW;
        box.height = windowH;
    } else if (across > down) {  // the window is wider: bars left and right
        box.scale = static_cast<double>(windowH) / pictureH;
        box.height = windowH;
        box.width = std::clamp(static_cast<int>(std::lround(pictureW * box.scale)), 1, windowW);
        box.left = (windowW - box.width) / 2;
    } else {  // taller: bars above and below
        box.scale = static_cast<double>(windowW) / pictureW;
        box.width = windowW;
        box.height = std::clamp(static_cast<int>(std::lround(pictureH * box.scale)), 1, windowH);
        box.top = (windowH - box.height) / 2;
    }
    return box;
}

namespace {

int Floor(double v) {
    return static_cast<int>(std::floor(std::clamp(v, -1e9, 1e9)));
}

}  // namespace

void WindowToPicture(const LetterBox& box, int wx, int wy, int& px, int& py) {
    // Pixel centres on both sides, as the scaled drawing samples them.
    px = Floor((wx + 0.5 - box.left) / box.scale);
    py = Floor((wy + 0.5 - box.top) / box.scale);
}

void PictureToWindow(const LetterBox& box, int px, int py, int& wx, int& wy) {
    wx = box.left + Floor((px + 0.5) * box.scale);
    wy = box.top + Floor((py + 0.5) * box.scale);
}

}  // namespace suzuri
