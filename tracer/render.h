#pragma once

#include "math/lanes.h"
#include "math/vec4.h"
#include "scene/rgb.h"

namespace tallix {

class Scene;

// What the frame driver hands the renderer: the view, the image and the rows.
struct RenderJob {
    int firstRow = 0;
    int rowStep = 1;  // at least 1; not checked
    double halfWidth = 0.0;
    double halfHeight = 0.0;
    Vec4 centreOffset = Vec4::direction();    // eye to the centre of the image plane
    Vec4 horizontalAxis = Vec4::direction();  // unit, toward the right of the picture
    Vec4 verticalAxis = Vec4::direction();    // unit, toward the top
    Vec4 eye = Vec4::point();
    const Scene* scene = nullptr;  // not owned; read only while it is copied
    Rgb* image = nullptr;          // width x height samples, row 0 at the top; not owned
    int width = 0;
    int height = 0;
};

// The image plane of a job, with the scaled horizontal axis worked out once
// per image and the vertical term once per row. Samples sit at the lower-left
// corners of equal cells: u and v run from -1 to one step short of +1.
class ImagePlane {
public:
    explicit ImagePlane(const RenderJob& job);

    Vec4 rowOffset(int row) const;
    // Unit direction of the primary ray through (row, column).
    Vec4 direction(const Vec4& rowOffset, int column) const;
    // direction() of `count` (1 to 4) neighbouring columns from `column` on,
    // side by side where the processor has four-lane SIMD: the same bits.
    void directions(const Vec4& rowOffset, int column, int count, Vec4* out) const;

    // direction() over lanes, a column in each, written once.
    template <class L>
    void directionLanes(const Vec4& rowOffset, L column, L& x, L& y, L& z) const {
        const L u = column * L::all(xScale_) - L::all(1.0);
        // (centre + horizontal·u) + rowOffset, per component.
        const L cx = L::all(job_.centreOffset.x) + u * L::all(scaledHorizontal_.x) + L::all(rowOffset.x);
        const L cy = L::all(job_.centreOffset.y) + u * L::all(scaledHorizontal_.y) + L::all(rowOffset.y);
        const L cz = L::all(job_.centreOffset.z) + u * L::all(scaledHorizontal_.z) + L::all(rowOffset.z);
        unitLanes(cx, cy, cz, x, y, z);
    }

private:
    // directions() of four columns (render_avx.cpp).
    void fourDirections(const Vec4& rowOffset, int column, int count, Vec4* out) const;

    const RenderJob& job_;
    double xScale_;
    Vec4 scaledHorizontal_;
    bool fourLanes_;
};

// Traces one primary ray per sample of the job's rows on a deep copy of its
// scene, adding into the samples, which the caller has cleared.
void renderImage(const RenderJob& job);
// The same, each sample through the plain Scene::trace one after the other:
// the same colours and debug lines, the reference for tests and benchmarks.
void renderImagePlainly(const RenderJob& job);

// renderImage with the caller choosing the rows and doing something about
// each: nextRows gives a band of the job's rows, from `first` on (every
// rowStep-th) and below `end`, or false once there are no more (so threads
// can take bands of one frame as they come free); `before` is called just
// before a row is traced (to clear its samples) and `after` just after (to
// turn it into pixels while it is still in the cache).
class RowSteps {
public:
    virtual bool nextRows(int& first, int& end) = 0;
    virtual void before(int row) = 0;
    virtual void after(int row) = 0;

protected:
    ~RowSteps() = default;
};
void renderImageRows(const RenderJob& job, RowSteps& steps);

}  // namespace tallix
