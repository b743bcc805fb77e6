// A device model: its Python class name, its protocol and its register table.
#pragma once

#include <span>
#include <string_view>

#include "motorbus/servo/register.hpp"

namespace motorbus {

enum class Family : uint8_t { DynamixelV1, DynamixelV2, Feetech };

struct Model {
    std::string_view class_name;
    Family family;
    std::span<const Register> registers;
};

// The methods every controller class has beside its registers.
struct CommonMethod {
    std::string_view name;
    std::span<const char* const> parameters;
    size_t required;  // the rest default to True
};

namespace common_parameters {
inline constexpr const char* id[] = {"id"};
inline constexpr const char* factory_reset[] = {"id", "conserve_id_only", "conserve_id_and_baudrate"};
inline constexpr const char* read[] = {"id", "addr", "length"};
inline constexpr const char* write[] = {"id", "addr", "data"};
inline constexpr const char* sync_read[] = {"ids", "addr", "length"};
inline constexpr const char* sync_write[] = {"ids", "addr", "data"};
inline constexpr const char* constructor[] = {"serial_port", "baudrate", "timeout"};
}  // namespace common_parameters

inline constexpr CommonMethod kPing{"ping", common_parameters::id, 1};
inline constexpr CommonMethod kReboot{"reboot", common_parameters::id, 1};
inline constexpr CommonMethod kFactoryReset{"factory_reset", common_parameters::factory_reset, 1};
inline constexpr CommonMethod kReadRawData{"read_raw_data", common_parameters::read, 3};
inline constexpr CommonMethod kWriteRawData{"write_raw_data", common_parameters::write, 3};
inline constexpr CommonMethod kSyncReadRawData{"sync_read_raw_data", common_parameters::sync_read, 3};
inline constexpr CommonMethod kSyncWriteRawData{"sync_write_raw_data", common_parameters::sync_write, 3};
inline constexpr CommonMethod kConstructor{"__new__", common_parameters::constructor, 3};

// "factory_reset($self, id, conserve_id_only=True, conserve_id_and_baudrate=True)\n--\n\n"
std::string common_docstring(const CommonMethod& method);
// "Xl330PyController(serial_port, baudrate, timeout)\n--\n\n"
std::string class_docstring(const Model& model);

}  // namespace motorbus
