#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "math/vec4.h"
#include "scene/light.h"
#include "scene/rgb.h"

namespace tallix {

struct MaterialProps {
    std::string name;  // a label for debug output only
    Rgb ambient{};
    Rgb diffuse{};
    Rgb specular{};
    double shininess = 0.0;
    double reflectivity = 0.0;
    double refractiveIndex = 0.0;
    double transparency = 0.0;
};

// Holds one fixed MaterialProps and lights a surface point with the Phong model.
// The properties are asked for at a point (propsAt), so that a material could
// vary over its surface; this one, the only kind, does not ("texture_none").
// A plain value: a shape holds its own, and copying a shape copies it.
class Material {
public:
    explicit Material(const MaterialProps& props) : props_(props) {}
    Material(const Material&) = default;
    Material& operator=(const Material&) = delete;

    // Overwrites `colour` with the diffuse plus specular light that `light`
    // gives at `point`, seen from `viewOrigin`. Neither cosine is clamped:
    // callers skip lights behind the surface.
    void shade(const Vec4& point, const Vec4& normal, const Light& light, const Vec4& viewOrigin, Rgb& colour) const;
    MaterialProps propsAt(const Vec4& point) const;
    std::unique_ptr<Material> clone() const;
    std::vector<MaterialProps> propsList() const;
    // "texture_none" and an end of line: a sphere's debug print ends with it.
    std::ostream& print(std::ostream& out) const;

    MaterialProps props() const { return props_; }

private:
    MaterialProps props_;
};

// The Phong power with both operands rounded to single precision first, as the
// pictures have always been made; p itself stays double.
double specularPower(double cosine, double shininess);
// The same for two cosines at once (the same bits): where a hit has two
// lights, their powers share the work.
void specularPowers(double cosine0, double cosine1, double shininess, double& power0, double& power1);

// The mirror image of the unit light direction `toLight` about `normal`,
// given d = normal · toLight, before it is normalised.
inline Vec4 mirrorAbout(const Vec4& normal, const Vec4& toLight, double d) {
    return Vec4::direction(2.0 * d * normal.x - toLight.x, 2.0 * d * normal.y - toLight.y, 2.0 * d * normal.z - toLight.z);
}

// The last steps of shade, from its two cosines: d = N · L (diffuse) and
// s = R · V (specular), R the normalised mirror image of L. The tracer, which
// has L and R at hand for its own rays, calls this directly, or the form
// that takes the power p itself.
//
// Their factors per component, K = light.diffuse · props.diffuse and F =
// light.specular · props.specular, do not depend on the point: the tracer
// works them out once per material and light.
struct PhongFactors {
    Rgb diffuse, specular;
};
inline PhongFactors phongFactors(const MaterialProps& props, const Light& light) {
    PhongFactors f;
    for (int c = 0; c < 3; ++c) {
        f.diffuse[c] = light.diffuse[c] * props.diffuse[c];
        f.specular[c] = light.specular[c] * props.specular[c];
    }
    return f;
}
inline void phongDiffuse(const PhongFactors& f, double d, Rgb& colour) {
    for (int c = 0; c < 3; ++c) colour[c] = f.diffuse[c] * d;
}
inline void phongAddSpecular(const PhongFactors& f, double p, Rgb& colour) {
    for (int c = 0; c < 3; ++c) colour[c] = colour[c] + f.specular[c] * p;
}
inline void phongDiffuse(const MaterialProps& props, const Light& light, double d, Rgb& colour) {
    phongDiffuse(phongFactors(props, light), d, colour);
}
inline void phongAddSpecular(const MaterialProps& props, const Light& light, double p, Rgb& colour) {
    phongAddSpecular(phongFactors(props, light), p, colour);
}
inline void phongColourOfPower(const MaterialProps& props, const Light& light, double d, double p, Rgb& colour) {
    phongDiffuse(props, light, d, colour);
    phongAddSpecular(props, light, p, colour);
}

inline void phongColour(const MaterialProps& props, double shininess, const Light& light, double d, double s,
                        Rgb& colour) {
    phongColourOfPower(props, light, d, specularPower(s, shininess), colour);
}

}  // namespace tallix
