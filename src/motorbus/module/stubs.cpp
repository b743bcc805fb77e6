// Writes the module's type stubs, from the same tables the classes are built from.
#include <iostream>
#include <string>

#include "motorbus/servo/models.hpp"

namespace motorbus {
namespace {

std::string python_list(std::string_view element) { return "list[" + std::string(element) + "]"; }

std::string parameter_type(std::string_view parameter, const Register* reg, bool raw) {
    if (parameter == "ids") return "list[int]";
    if (parameter == "value") return std::string(python_input_type(*reg, raw));
    if (parameter == "values") return python_list(python_input_type(*reg, raw));
    if (parameter == "serial_port") return "str";
    if (parameter == "timeout") return "float";
    if (parameter == "conserve_id_only" || parameter == "conserve_id_and_baudrate") return "bool";
    return "int";
}

void write_parameters(std::ostream& out, std::span<const char* const> parameters, size_t required,
                      const Register* reg, bool raw) {
    for (size_t i = 0; i < parameters.size(); ++i) {
        out << ", " << parameters[i] << ": " << parameter_type(parameters[i], reg, raw);
        if (i >= required) out << " = True";
    }
}

void write_def(std::ostream& out, std::string_view name, std::span<const char* const> parameters, size_t required,
               std::string_view result, const Register* reg = nullptr, bool raw = false) {
    out << "    def " << name << "(self";
    write_parameters(out, parameters, required, reg, raw);
    out << ") -> " << result << ": ...\n";
}

// The classes build their instances in __new__ and have no __init__ of their own.
void write_constructor(std::ostream& out) {
    out << "    def " << kConstructor.name << "(cls";
    write_parameters(out, kConstructor.parameters, kConstructor.required, nullptr, false);
    out << ") -> Self: ...\n";
}

std::string register_result(const Register& reg, RegisterMethod method) {
    if (!is_read(method.verb)) return "None";
    return python_list(python_value_type(reg, method.raw));
}

void write_class(std::ostream& out, const Model& model) {
    out << "\n@final\nclass " << model.class_name << ":\n";
    write_constructor(out);
    write_def(out, kPing.name, kPing.parameters, kPing.required, "bool");
    write_def(out, kReboot.name, kReboot.parameters, kReboot.required, "bool");
    write_def(out, kFactoryReset.name, kFactoryReset.parameters, kFactoryReset.required, "None");
    write_def(out, kReadRawData.name, kReadRawData.parameters, 3, "list[int]");
    out << "    def write_raw_data(self, id: int, addr: int, data: list[int]) -> None: ...\n";
    write_def(out, kSyncReadRawData.name, kSyncReadRawData.parameters, 3, "list[bytes]");
    out << "    def sync_write_raw_data(self, ids: list[int], addr: int, "
           "data: list[bytes | bytearray | Sequence[int]]) -> None: ...\n";
    for (const Register& reg : model.registers)
        for (RegisterMethod method : kAllRegisterMethods)
            if (has_method(reg, method))
                write_def(out, method_name(reg, method), method_parameters(method.verb),
                          method_parameters(method.verb).size(), register_result(reg, method), &reg, method.raw);
}

}  // namespace
}  // namespace motorbus

int main() {
    using namespace motorbus;
    std::cout << "# Generated from the register tables by motorbus_stubs; do not edit.\n"
                 "from collections.abc import Sequence\nfrom typing import Self, final, type_check_only\n\n__all__ = [\n";
    for (const Model* model : kModels) std::cout << "    \"" << model->class_name << "\",\n";
    std::cout << "]\n\n# PID gains, as the Tarvix actuators' reads return them; each class has its own.\n"
                 "@type_check_only\nclass Pid: ...\n";
    for (const Model* model : kModels) write_class(std::cout, *model);
    return 0;
}
