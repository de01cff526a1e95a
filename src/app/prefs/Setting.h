#pragma once

#include <QMetaObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QObject;

namespace corvelle
{

/// One entry of the settings file: its key, the value it reads as when it is absent, stored as
/// another type or refused by `accepts`, and the one road to read, write and follow it. The rows
/// themselves are the table in `CVSettings.h`. Types: bool, qint64, double, QString, QStringList.
template <typename T> struct Setting final
{
    using Accepts = bool (*)(const T&);

    QString key;
    T fallback;
    /// A stored value this refuses reads as `fallback`; none accepts every value of the type.
    Accepts accepts = nullptr;

    /// The stored value, else `fallback`.
    T operator()() const;
    /// The stored value when there is one of this type that `accepts` takes.
    std::optional<T> stored() const;
    void set(const T& value) const;
    /// Takes the stored value away: the setting reads as `fallback` again.
    void remove() const;
    /// Calls `then` after every write of this key, while `context` lives.
    QMetaObject::Connection follow(const QObject* context, std::function<void()> then) const;
};

extern template struct Setting<bool>;
extern template struct Setting<qint64>;
extern template struct Setting<double>;
extern template struct Setting<QString>;
extern template struct Setting<QStringList>;

} // namespace corvelle
