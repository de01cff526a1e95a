#pragma once

#include <QString>

#include <optional>

namespace corvelle
{

/// Where escalations are posted: the ntfy service, or the one named in CORVELLE_PUSH_BASE.
namespace PushAddress
{

/// The host of the public service used when nothing else is named.
inline const QString kDefaultHost = QStringLiteral("ntfy.sh");

/// The service's base address, ending in "/". An override must be HTTPS, or plain HTTP only to
/// this machine, so the topic and folder names never cross a network in the clear; any other
/// override gives none (nothing is sent rather than falling back to the public service).
std::optional<QString> base();
/// The host notices go to, as the settings show it: the base address's host, or the public
/// service's when an override is refused.
QString host();

} // namespace PushAddress
} // namespace corvelle
