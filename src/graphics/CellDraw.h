// TARGB8888CellDraw: the band compositor. Layers add draw commands during a frame; Render sorts
// them by priority, spreads them over bands of 40 screen rows, and redraws only the bands whose
// command list differs from the previous frame's (byte for byte, image change stamps included).
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "graphics/ARGB8888.h"

namespace suzuri {

constexpr int kCellBandRows = 40;
constexpr int kCellMaxCommands = 1024;
// Room a band's lists keep from the start; a busier band grows them (a band never drops a
// command: the topmost ones, a dialogue window or a pointer, would be the ones lost).
constexpr int kCellBandCommandsReserve = 64;
constexpr int kCellRedrawFrames = 3;
constexpr int kCellFadeFrames = 16;
// The priority limit of a normal frame: priorities 0..65534 are drawn.
constexpr int kCellFullPriority = 0xFFFF;

enum TCellCommandType : int32_t {
    kCellFill = 0,
    kCellImage = 1,
    kCellStretch = 2,
    kCellRotZoom = 3,
    kCellWipe = 4,
    kCellFade = 5,
    kCellInvalidate = 6,
};

// One draw command. Compared byte for byte between frames, so every field is always written
// (unused ones 0) and the record has no padding.
struct TCellCommand {
    int32_t type = 0;
    int32_t kind = 0;
    const TARGB8888* image = nullptr;
    const TARGB8888* object = nullptr;
    int32_t sx1 = 0, sy1 = 0, sx2 = 0, sy2 = 0;
    // For kCellRotZoom: centre x, centre y, zoom x, zoom y (4096 = 1.0).
    int32_t dx1 = 0, dy1 = 0, dx2 = 0, dy2 = 0;
    int32_t reserved[4] = {0, 0, 0, 0};
    int32_t angle = 0;
    int32_t key = 0;
    int32_t alpha = 0;
    int32_t add = 0;
    int32_t modulate = 0;
    int32_t stamp = 0;
};
static_assert(std::has_unique_object_representations_v<TCellCommand>,
              "draw commands are compared as bytes and must have no padding");

// A run of screen rows [top, bottom) handed to the presenter.
struct TBandRows {
    int top;
    int bottom;
};

// Where finished frames go (the window or display device plugs in here).
class IFramePresenter {
  public:
    virtual ~IFramePresenter() = default;
    // `rows` lists the changed row runs of `image`, or one run over the whole image.
    virtual void PresentFrame(const TARGB8888& image, const std::vector<TBandRows>& rows) = 0;
};

class TARGB8888CellDraw {
  public:
    TARGB8888CellDraw();

    // Takes the screen's size, allocates the bands and clears every list. Null detaches.
    void SetTarget(TARGB8888* screen);
    TARGB8888* Target() const { return target_; }
    int BandCount() const { return static_cast<int>(bands_.size()); }

    // On (the default), bands are composed in a band buffer and copied to the screen; off, they
    // are composed in the screen image directly except while they fade.
    void SetBuffered(bool on) { buffered_ = on; }
    bool Buffered() const { return buffered_; }

    void FillCommand(int x1, int y1, int x2, int y2, int priority, int angle, uint32_t colour,
                     int kind);
    void DrawImageCommand(int x, int y, int sx1, int sy1, int sx2, int sy2, int priority, int angle,
                          const TARGB8888* image, int alpha, uint32_t add, uint32_t modulate,
                          int kind);
    void DrawStretchCommand(int dx1, int dy1, int dx2, int dy2, int sx1, int sy1, int sx2, int sy2,
                            int priority, int angle, const TARGB8888* image, int alpha,
                            uint32_t add, uint32_t modulate, int kind);
    void DrawRotZoomCommand(int centreX, int centreY, int zoomX, int zoomY, int sx1, int sy1,
                            int sx2, int sy2, int priority, int angle, const TARGB8888* image,
                            int alpha, uint32_t add, uint32_t modulate, int kind);
    void DrawWipeCommand(int x, int y, int sx1, int sy1, int sx2, int sy2, int priority, int angle,
                         const TARGB8888* image, int alpha, uint32_t add, uint32_t modulate,
                         int kind);
    void InvalidateCommand(int x1, int y1, int x2, int y2);
    void InvalidateAll() { InvalidateCommand(0, 0, 4096, 4096); }
    // Every band redrawn in this frame fades in over the next frames.
    void FadeCommand();

    // Composes the frame into the target: priorities below `priorityLimit` are drawn.
    void Render(uint32_t background, bool halfLine, int priorityLimit);

    // Hands the changed bands (or, from two thirds of the bands on, the whole screen) to the
    // presenter. Nothing when no band changed or there is no target.
    void PresentToWindow(IFramePresenter& presenter, bool force);
    // Copies the changed bands (everything with force) into a locked display surface; the caller
    // locks and shows it.
    void PresentToSurface(const SurfaceDesc& surface, bool force, bool halfLine);

    // Clears the frame list, both band lists and the fade countdowns.
    void Reset();

    // Introspection for tests and tools.
    int PendingCommands() const { return count_; }
    bool BandDrawn(int band) const { return bands_[band].drawn; }
    int DrawnBandCount() const;
    // The commands of a band's list as of the last Render.
    std::vector<TCellCommand> BandCommands(int band) const;

  private:
    struct Band {
        std::vector<TCellCommand> current;
        std::vector<TCellCommand> previous;
        bool drawn = false;
        int redraw = 0;
        int fade = 0;
    };

    // Fills the common fields and appends; false when the command was dropped.
    void Add(TCellCommand c, int priority);
    // Fills and adds a command that draws part of an image.
    void AddImageCommand(int type, const TARGB8888* image, int sx1, int sy1, int sx2, int sy2,
                         int dx1, int dy1, int dx2, int dy2, int priority, int angle, int alpha,
                         uint32_t add, uint32_t modulate, int kind);
    int Classify(const TCellCommand& c) const;
    bool VerticalExtent(const TCellCommand& c, int& y1, int& y2) const;
    void DrawCommand(TARGB8888& into, const TCellCommand& c, int dy, int clipTop,
                     int clipBottom) const;
    void FinishBand(int band, bool intoBuffer, int rows);

    TARGB8888* target_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    // One slot beyond the limit keeps room for the background command of a full frame.
    std::array<TCellCommand, kCellMaxCommands + 1> frame_{};
    std::array<int, kCellMaxCommands + 1> order_{};
    int count_ = 0;
    std::vector<Band> bands_;
    TARGB8888 bandBuffer_;
    bool buffered_ = true;
};

}  // namespace suzuri
