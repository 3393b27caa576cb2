#pragma once
// How a config model's fields map to the keys of its JSON file: each field
// reads one key (checked against its type and allowed values) and writes it
// back, in declaration order.
//
// A model type M provides `static const ConfigSchema<M>& schema()` and a
// default constructor that gives every field its default.
#include "utils/json.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <concepts>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <vector>

// A value that does not fit its field; what() names the key and the reason.
class ConfigValidationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

template <typename Model>
class ConfigSchema;

template <typename T>
concept ConfigRecord = requires { { T::schema() }; };

// Conversion of one field type between JSON and C++. Reading is strict about
// types: a text is never taken for a number, null only for optional fields.
template <typename T>
struct ConfigJson;

template <>
struct ConfigJson<QString> {
    static QString read(const Json& value)
    {
        if (!value.is_string()) {
            throw ConfigValidationError("expected a text, got " + value.dump());
        }
        return toQString(value.get<std::string>());
    }
    static Json write(const QString& value) { return toStd(value); }
};

template <>
struct ConfigJson<bool> {
    static bool read(const Json& value)
    {
        if (!value.is_boolean()) {
            throw ConfigValidationError("expected true or false, got " + value.dump());
        }
        return value.get<bool>();
    }
    static Json write(bool value) { return value; }
};

template <>
struct ConfigJson<int> {
    static int read(const Json& value)
    {
        if (value.is_number_unsigned()) {
            if (value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<int>::max())) {
                throw ConfigValidationError("whole number out of range: " + value.dump());
            }
            return int(value.get<std::uint64_t>());
        }
        if (value.is_number_integer()) {
            const auto number = value.get<std::int64_t>();
            if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
                throw ConfigValidationError("whole number out of range: " + value.dump());
            }
            return int(number);
        }
        // 5.0 is a whole number written as a fraction; 5.5 is not.
        if (value.is_number_float()) {
            const double number = value.get<double>();
            if (number == double(int(number)) && number >= std::numeric_limits<int>::min()
                && number <= std::numeric_limits<int>::max()) {
                return int(number);
            }
        }
        throw ConfigValidationError("expected a whole number, got " + value.dump());
    }
    static Json write(int value) { return value; }
};

template <>
struct ConfigJson<qint64> {
    static qint64 read(const Json& value)
    {
        if (value.is_number_unsigned()) {
            if (value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max())) {
                throw ConfigValidationError("whole number out of range: " + value.dump());
            }
            return qint64(value.get<std::uint64_t>());
        }
        if (value.is_number_integer()) {
            return value.get<std::int64_t>();
        }
        if (value.is_number_float()) {
            const double number = value.get<double>();
            // 2^63 itself is out of range, so the upper bound is exclusive.
            if (number == double(qint64(number)) && number >= -9223372036854775808.0
                && number < 9223372036854775808.0) {
                return qint64(number);
            }
        }
        throw ConfigValidationError("expected a whole number, got " + value.dump());
    }
    static Json write(qint64 value) { return value; }
};

// Any number; whole numbers are read as their exact value.
template <>
struct ConfigJson<double> {
    static double read(const Json& value)
    {
        if (!value.is_number()) {
            throw ConfigValidationError("expected a number, got " + value.dump());
        }
        return value.get<double>();
    }
    static Json write(double value) { return value; }
};

// A value kept as it was read, whatever its shape.
template <>
struct ConfigJson<Json> {
    static Json read(const Json& value) { return value; }
    static Json write(const Json& value) { return value; }
};

template <typename T>
struct ConfigJson<std::optional<T>> {
    static std::optional<T> read(const Json& value)
    {
        if (value.is_null()) {
            return std::nullopt;
        }
        return ConfigJson<T>::read(value);
    }
    static Json write(const std::optional<T>& value) { return value ? ConfigJson<T>::write(*value) : Json(); }
};

template <typename T>
struct ConfigJson<QList<T>> {
    static QList<T> read(const Json& value)
    {
        if (!value.is_array()) {
            throw ConfigValidationError("expected a list, got " + value.dump());
        }
        QList<T> items;
        for (const Json& item : value) {
            items.append(ConfigJson<T>::read(item));
        }
        return items;
    }
    static Json write(const QList<T>& items)
    {
        Json array = Json::array();
        for (const T& item : items) {
            array.push_back(ConfigJson<T>::write(item));
        }
        return array;
    }
};

template <typename T>
struct ConfigJson<QMap<QString, T>> {
    static QMap<QString, T> read(const Json& value)
    {
        if (!value.is_object()) {
            throw ConfigValidationError("expected an object, got " + value.dump());
        }
        QMap<QString, T> items;
        for (const auto& [key, item] : value.items()) {
            items.insert(toQString(key), ConfigJson<T>::read(item));
        }
        return items;
    }
    static Json write(const QMap<QString, T>& items)
    {
        Json object = Json::object();
        for (auto it = items.constBegin(); it != items.constEnd(); ++it) {
            object[toStd(it.key())] = ConfigJson<T>::write(it.value());
        }
        return object;
    }
};

template <ConfigRecord T>
struct ConfigJson<T> {
    static T read(const Json& value) { return T::schema().read_strict(value); }
    static Json write(const T& value) { return T::schema().write(value); }
};

// Best-effort reading for repair: records are repaired field by field, maps
// and lists keep their readable entries; anything else reads strictly or not
// at all.
template <typename T>
std::optional<T> repair_config_value(const Json& value, QStringList& notes, const QString& where);

namespace config_detail {

template <typename T>
struct Container {
    static constexpr bool is_map = false;
    static constexpr bool is_list = false;
    static constexpr bool is_optional = false;
};
template <typename U>
struct Container<QMap<QString, U>> {
    static constexpr bool is_map = true;
    static constexpr bool is_list = false;
    static constexpr bool is_optional = false;
    using Item = U;
};
template <typename U>
struct Container<QList<U>> {
    static constexpr bool is_map = false;
    static constexpr bool is_list = true;
    static constexpr bool is_optional = false;
    using Item = U;
};
template <typename U>
struct Container<std::optional<U>> {
    static constexpr bool is_map = false;
    static constexpr bool is_list = false;
    static constexpr bool is_optional = true;
    using Item = U;
};

} // namespace config_detail

template <typename T>
std::optional<T> repair_config_value(const Json& value, QStringList& notes, const QString& where)
{
    using Shape = config_detail::Container<T>;
    try {
        return ConfigJson<T>::read(value);
    } catch (const ConfigValidationError&) {
        if constexpr (ConfigRecord<T>) {
            if (value.is_object()) {
                return T::schema().read_repairing(value, notes, where + u'.');
            }
        } else if constexpr (Shape::is_optional) {
            if (auto item = repair_config_value<typename Shape::Item>(value, notes, where)) {
                return T(std::move(*item));
            }
            return std::nullopt;
        } else if constexpr (Shape::is_map) {
            if (value.is_object()) {
                T items;
                for (const auto& [key, item] : value.items()) {
                    if (auto repaired = repair_config_value<typename Shape::Item>(item, notes,
                                                                                  where + u'.' + toQString(key))) {
                        items.insert(toQString(key), std::move(*repaired));
                    }
                }
                return items;
            }
        } else if constexpr (Shape::is_list) {
            if (value.is_array()) {
                T items;
                for (std::size_t i = 0; i < value.size(); ++i) {
                    if (auto repaired = repair_config_value<typename Shape::Item>(
                            value[i], notes, where + QStringLiteral("[%1]").arg(i))) {
                        items.append(std::move(*repaired));
                    }
                }
                return items;
            }
        }
        // Only the key is noted: stored values may be credentials.
        notes << where;
        return std::nullopt;
    }
}

// An allowed-values rule of a field: `allows` says whether a value may stay;
// `nearest` (optional) turns a refused value into the closest allowed one.
template <typename T>
struct ConfigCheck {
    std::function<bool(const T&)> allows;
    std::function<T(const T&)> nearest;
    QString description;
};

// min_value to max_value, inclusive; out-of-range values are pulled to the bound.
inline ConfigCheck<int> config_range(int min_value, int max_value)
{
    return {[=](const int& v) { return v >= min_value && v <= max_value; },
            [=](const int& v) { return v < min_value ? min_value : (v > max_value ? max_value : v); },
            QStringLiteral("%1 to %2").arg(min_value).arg(max_value)};
}

// Exactly one of `values` (letter case respected).
inline ConfigCheck<QString> config_one_of(QStringList values)
{
    const QString description = QStringLiteral("one of ") + values.join(QStringLiteral(", "));
    return {[values = std::move(values)](const QString& v) { return values.contains(v); }, {}, description};
}

template <typename Model>
class ConfigSchema {
public:
    // A field stored under `key`. `Owner` is Model or one of its bases.
    template <typename T, typename Owner>
        requires std::derived_from<Model, Owner>
    ConfigSchema& field(const char* key, T Owner::*member, ConfigCheck<T> check = {})
    {
        add<T>(key, member, std::move(check), true);
        return *this;
    }

    // A key read from older files but never written back (its value now
    // lives elsewhere).
    template <typename T, typename Owner>
        requires std::derived_from<Model, Owner>
    ConfigSchema& read_only_field(const char* key, T Owner::*member)
    {
        add<T>(key, member, {}, false);
        return *this;
    }

    // Reads every known key of `value` over the defaults; unknown keys are
    // ignored. Throws ConfigValidationError for a value that is not an object
    // or a field that does not fit.
    Model read_strict(const Json& value) const
    {
        if (!value.is_object()) {
            throw ConfigValidationError("expected an object, got " + value.dump());
        }
        Model model;
        for (const Field& field : fields_) {
            if (auto it = value.find(field.key); it != value.end()) {
                try {
                    field.read(model, *it);
                } catch (const ConfigValidationError& error) {
                    throw ConfigValidationError(field.key + ": " + error.what());
                }
            }
        }
        return model;
    }

    // Like read_strict, but a field that does not fit is pulled into its
    // allowed values where it can be, else keeps its default; the key of every
    // such repair is noted (records, maps and lists are repaired inside).
    Model read_repairing(const Json& value, QStringList& notes, const QString& prefix = {}) const
    {
        Model model;
        for (const Field& field : fields_) {
            if (auto it = value.find(field.key); it != value.end()) {
                field.repair(model, *it, notes, prefix + toQString(field.key));
            }
        }
        return model;
    }

    // The model as a JSON object in declaration order; absent optionals are null.
    Json write(const Model& model) const
    {
        Json object = Json::object();
        for (const Field& field : fields_) {
            if (field.persisted) {
                object[field.key] = field.write(model);
            }
        }
        return object;
    }

private:
    struct Field {
        std::string key;
        bool persisted = true;
        std::function<void(Model&, const Json&)> read;
        std::function<void(Model&, const Json&, QStringList&, const QString&)> repair;
        std::function<Json(const Model&)> write;
    };

    template <typename T, typename Owner>
    void add(const char* key, T Owner::*member, ConfigCheck<T> check, bool persisted)
    {
        Field field;
        field.key = key;
        field.persisted = persisted;
        field.read = [member, check](Model& model, const Json& value) {
            T parsed = ConfigJson<T>::read(value);
            if (check.allows && !check.allows(parsed)) {
                throw ConfigValidationError(value.dump() + " is not " + check.description.toStdString());
            }
            model.*member = std::move(parsed);
        };
        field.repair = [member, check](Model& model, const Json& value, QStringList& notes, const QString& where) {
            std::optional<T> parsed = repair_config_value<T>(value, notes, where);
            if (!parsed) {
                return;
            }
            if (check.allows && !check.allows(*parsed)) {
                notes << where;
                if (!check.nearest) {
                    return;
                }
                parsed = check.nearest(*parsed);
            }
            model.*member = std::move(*parsed);
        };
        field.write = [member](const Model& model) { return ConfigJson<T>::write(model.*member); };
        fields_.push_back(std::move(field));
    }

    std::vector<Field> fields_;
};

// Removes null members from every object of `value`, at any depth (lists
// keep their items).
Json without_nulls(const Json& value);
