#include "tracer/render.h"

#include <memory>

#include "scene/scene.h"

namespace tallix {

void renderImage(const RenderJob& job) {
    const auto scene = std::make_unique<Scene>(*job.scene);
    const int depthLimit = scene->depthLimit();
    const Vec4 referencePoint = scene->getCamera().eye;

    // Samples sit at the lower-left corners of equal cells of the image plane.
    const double xScale = 2.0 / job.width;
    const Vec4 scaledHorizontal = job.horizontalAxis * job.halfWidth;
    for (int y = job.firstRow; y < job.height; y += job.rowStep) {
        const int r = job.height - 1 - y;  // row 0 is the top of the picture
        const double v = 2.0 * r / job.height - 1.0;
        const Vec4 rowOffset = (job.verticalAxis * v) * job.halfHeight;
        Rgb* sample = job.image + static_cast<long>(y) * job.width;
        for (int i = 0; i < job.width; ++i) {
            const double u = i * xScale - 1.0;
            const Vec4 d = (job.centreOffset + scaledHorizontal * u) + rowOffset;
            const Ray primary{job.eye, unitByReciprocal(d)};
            scene->trace(primary, 1.0, sample[i], 1, depthLimit, referencePoint, 100.0);
        }
    }
}

}  // namespace tallix
