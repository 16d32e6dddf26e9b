// Where a picture of the game's size lands in a window of another size: scaled by one factor to
// fill the window along one side, centred, with black bars along the other. The display draws
// with it and the pointer is mapped back into the picture with it, so both always agree.
#pragma once

namespace suzuri {

struct LetterBox {
    double scale = 1.0;  // window pixels per picture pixel
    int left = 0;        // the picture's top-left corner in the window
    int top = 0;
    int width = 0;  // the picture's size in the window
    int height = 0;
};

// The placement for a picture of pictureW × pictureH in a window of windowW × windowH. Sizes of
// 0 or less give the identity placement.
LetterBox FitLetterBox(int windowW, int windowH, int pictureW, int pictureH);

// A window pixel in picture pixels: the picture pixel under its centre (points on the bars fall
// outside the picture). And back: the window pixel under the centre of a picture pixel.
void WindowToPicture(const LetterBox& box, int wx, int wy, int& px, int& py);
void PictureToWindow(const LetterBox& box, int px, int py, int& wx, int& wy);

}  // namespace suzuri
