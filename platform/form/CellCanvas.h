#pragma once
#include <QString>
#include <cstdint>
#include <vector>

namespace ctb::form {

// A small picture a window draws into a grid cell: rows of 0xRRGGBB pixels, top row first.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    bool isNull() const { return width <= 0 || height <= 0; }
};

// What a window's own drawing of a grid cell may do. Coordinates are pixels from the cell's
// top left; the backend that draws implements it (a backend without a display never calls it).
class CellCanvas {
public:
    virtual ~CellCanvas() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Fills the cell with its background (selected or not).
    virtual void clear() = 0;
    // Pixels of `transparent` are left as they are.
    virtual void drawPicture(const Picture& picture, int x, int y, uint32_t transparent) = 0;
    // Writes the text at x, y (the top of the line), cut off outside clipLeft..clipLeft+clipWidth.
    virtual void drawText(const QString& text, int x, int y, int clipLeft, int clipWidth) = 0;
};

}  // namespace ctb::form
