/*
 * Builds the text-signature docstrings of the shared controller methods and of each class's
 * constructor, each closed by the "\n--\n\n" marker that ends a signature.
 */
#include "motorbus/servo/model.hpp"

namespace motorbus {

std::string common_docstring(const CommonMethod& method) {
    std::string text(method.name);
    text += "($self";
    for (size_t i = 0; i < method.parameters.size(); ++i) {
        text += std::string(", ") + method.parameters[i];
        if (i >= method.required) text += "=True";
    }
    return text + ")\n--\n\n";
}

std::string class_docstring(const Model& model) {
    std::string text(model.class_name);
    text += "(";
    // Only kConstructor's parameters are listed, so classes differ here by name alone.
    for (size_t i = 0; i < kConstructor.parameters.size(); ++i) {
        if (i > 0) text += ", ";
        text += kConstructor.parameters[i];
    }
    return text + ")\n--\n\n";
}

}  // namespace motorbus
