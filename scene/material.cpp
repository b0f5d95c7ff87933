/*
 * Lights a surface point with the Phong model: shade derives the diffuse and specular cosines from
 * unit vectors and leaves the colour sums to phongColour, which gets its highlight from
 * specularPower.
 */
#include "scene/material.h"

#include "math/portable_math.h"

#include <cmath>
#include <ostream>

namespace tallix {

double specularPower(double cosine, double shininess) {
    return portablePow(static_cast<double>(static_cast<float>(cosine)), static_cast<double>(static_cast<float>(shininess)));
}

// Must round its operands exactly as specularPower does, or a highlight would depend on which of
// the two computed it.
void specularPowers(double cosine0, double cosine1, double shininess, double& power0, double& power1) {
    portablePows(static_cast<double>(static_cast<float>(cosine0)), static_cast<double>(static_cast<float>(cosine1)),
                 static_cast<double>(static_cast<float>(shininess)), power0, power1);
}

void Material::shade(const Vec4& point, const Vec4& normal, const Light& light, const Vec4& viewOrigin,
                     Rgb& colour) const {
    // The exponent comes from the properties at the point, the colours from
    // the stored ones; for this material they are the same record.
    const MaterialProps local = propsAt(point);
    const Vec4 toViewer = unitByReciprocal(viewOrigin - point);
    const Vec4 toLight = unitByReciprocal(light.position - point);
    const double d = dot(normal, toLight);
    // For unit inputs the mirror image already has length 1 but for rounding. With d = 0.5 it is
    // normal - toLight, of squared length 1 - 2 * 0.5 + 1 = 1.
    const Vec4 mirrored = unitByReciprocal(mirrorAbout(normal, toLight, d));
    phongColour(props_, local.shininess, light, d, dot(mirrored, toViewer), colour);
}

MaterialProps Material::propsAt(const Vec4&) const { return props_; }

std::unique_ptr<Material> Material::clone() const { return std::make_unique<Material>(*this); }

std::vector<MaterialProps> Material::propsList() const { return {props_}; }

std::ostream& Material::print(std::ostream& out) const { return out << "texture_none" << std::endl; }

}  // namespace tallix
