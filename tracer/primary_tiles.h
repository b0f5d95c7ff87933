#pragma once

#include <cstdint>
#include <vector>

#include "math/vec4.h"
#include "tracer/render.h"

namespace tallix {

class ImagePlane;

// Which spheres the primary rays of each tile of samples can meet at all: 8
// columns of one of the job's rows (rows firstRow, firstRow + rowStep, ...),
// so that a job traces only its own tiles. Every primary ray starts at the
// eye, and a sphere is seen from there as an angular disc. Blocks of 32 by
// 32 samples are tested first: their rays lie in a cone about the block's
// middle direction, and a sphere is kept for the block unless its disc stays
// clear of that cone by a margin far wider than any rounding. Then, row by
// row, each sphere a block keeps gets the columns its widened disc covers
// (or, where that is not sure to be exact enough, the whole block). Only
// scenes of at most 64 spheres are covered.
class PrimaryTiles {
public:
    static constexpr int kTile = 8;

    PrimaryTiles(const RenderJob& job, const ImagePlane& plane, const std::vector<Vec4>& centres,
                 const std::vector<double>& radii)
        : PrimaryTiles(job, plane, centres, radii, job.height) {}
    // Only the job's rows above `endRow`.
    PrimaryTiles(const RenderJob& job, const ImagePlane& plane, const std::vector<Vec4>& centres,
                 const std::vector<double>& radii, int endRow);

    bool covers() const { return covers_; }
    int columns() const { return columns_; }  // tiles across a row
    // Bit k: sphere k may be met by the primary ray of sample (row, column),
    // a row of the job.
    std::uint64_t mask(int row, int column) const { return masksOfRow(row)[column / kTile]; }
    // The masks of a row's tiles, from the left: mask(row, column) is
    // masksOfRow(row)[column / kTile].
    const std::uint64_t* masksOfRow(int row) const {
        return masks_.data() + static_cast<std::size_t>((row - firstRow_) / rowStep_) * columns_;
    }

private:
    bool covers_ = false;
    int firstRow_ = 0;
    int rowStep_ = 1;
    int columns_ = 0;
    std::vector<std::uint64_t> masks_;
};

}  // namespace tallix
