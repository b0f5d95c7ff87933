#include "scene/material.h"

#include <cmath>
#include <ostream>

namespace tallix {

double specularPower(double cosine, double shininess) {
    return std::pow(static_cast<double>(static_cast<float>(cosine)), static_cast<double>(static_cast<float>(shininess)));
}

void Material::shade(const Vec4& point, const Vec4& normal, const Light& light, const Vec4& viewOrigin,
                     Rgb& colour) const {
    const MaterialProps local = propsAt(point);
    const Vec4 toViewer = unitByReciprocal(viewOrigin - point);
    const Vec4 toLight = unitByReciprocal(light.position - point);
    const double d = dot(normal, toLight);
    // Mirror image of the light direction about the normal.
    const Vec4 mirrored = unitByReciprocal(Vec4::direction(2.0 * d * normal.x - toLight.x, 2.0 * d * normal.y - toLight.y,
                                                           2.0 * d * normal.z - toLight.z));
    for (int c = 0; c < 3; ++c) colour[c] = light.diffuse[c] * props_.diffuse[c] * d;
    const double p = specularPower(dot(mirrored, toViewer), local.shininess);
    for (int c = 0; c < 3; ++c) colour[c] = colour[c] + light.specular[c] * props_.specular[c] * p;
}

MaterialProps Material::propsAt(const Vec4&) const { return props_; }

std::unique_ptr<Material> Material::clone() const { return std::make_unique<Material>(*this); }

std::vector<MaterialProps> Material::propsList() const { return {props_}; }

std::ostream& Material::print(std::ostream& out) const { return out << "texture_none" << std::endl; }

}  // namespace tallix
