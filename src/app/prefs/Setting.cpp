/*
 * Setting<T> binds one key of the shared Defaults instance to a type and a fallback. A read
 * overload picked by a null T pointer fetches the typed value, and stored() then drops any value
 * that the accepts check rejects. operator() falls back on absence. set and remove write through
 * Defaults, and follow runs a callback on that key's changes.
 */
#include "app/prefs/Setting.h"

#include "app/prefs/Defaults.h"

#include <QObject>

namespace corvelle
{
namespace
{

std::optional<bool> read(const Defaults& defaults, const QString& key, const bool*)
{
    return defaults.flag(key);
}

std::optional<qint64> read(const Defaults& defaults, const QString& key, const qint64*)
{
    return defaults.integer(key);
}

std::optional<double> read(const Defaults& defaults, const QString& key, const double*)
{
    return defaults.number(key);
}

std::optional<QString> read(const Defaults& defaults, const QString& key, const QString*)
{
    return defaults.string(key);
}

std::optional<QStringList> read(const Defaults& defaults, const QString& key, const QStringList*)
{
    // stringList gives an empty list for a missing or mistyped value, so the type is checked first
    // to tell absence from a stored empty list.
    if (defaults.object(key).typeId() != QMetaType::QStringList)
        return std::nullopt;
    return defaults.stringList(key);
}

} // namespace

template <typename T> T Setting<T>::operator()() const
{
    return stored().value_or(fallback);
}

template <typename T> std::optional<T> Setting<T>::stored() const
{
    std::optional<T> value = read(Defaults::shared(), key, static_cast<const T*>(nullptr));
    // A value refused by accepts reads as absent, so operator() gives the fallback.
    if (value && accepts && !accepts(*value))
        return std::nullopt;
    return value;
}

template <typename T> void Setting<T>::set(const T& value) const
{
    Defaults::shared().set(key, QVariant::fromValue(value));
}

template <typename T> void Setting<T>::remove() const
{
    Defaults::shared().remove(key);
}

template <typename T>
QMetaObject::Connection Setting<T>::follow(const QObject* context, std::function<void()> then) const
{
    // The connection is to the shared instance current at the call; every key's change reaches the
    // lambda, which filters on the key.
    return QObject::connect(
        &Defaults::shared(), &Defaults::changed, context, [key = key, then = std::move(then)](const QString& changed) {
            if (changed == key)
                then();
        });
}

// Only these five types are instantiated, so Setting of any other T will not link.
template struct Setting<bool>;
template struct Setting<qint64>;
template struct Setting<double>;
template struct Setting<QString>;
template struct Setting<QStringList>;

} // namespace corvelle
