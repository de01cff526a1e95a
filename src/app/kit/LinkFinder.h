#pragma once

#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace corvelle
{

/// Finds the links in a piece of agent text that the panel can offer as chips: http and https
/// addresses, then absolute paths of existing local files with a document or image extension
/// (html, htm, pdf, png, jpg, jpeg, gif, webp, svg; lower case).
namespace LinkFinder
{

/// The longest text that can be a link; anything longer is not one.
inline constexpr int kMaxLinkLength = 4096;

/// Up to `max` distinct links (by their full text), web links first, each group in text order.
/// No text, an empty text or a `max` of 0 or less gives none. Punctuation that ends a sentence
/// or closes a bracket opened before the link is not part of a web link. Candidates longer than
/// `kMaxLinkLength`, holding a NUL, or paths starting with "//" are not links. Linear in the text.
std::vector<QUrl> links(const std::optional<QString>& text, int max);

/// A chip's label: a file's name; a web link's host, with ":" and the port when it names one,
/// or the whole link when it has no host.
QString label(const QUrl& url);

} // namespace LinkFinder
} // namespace corvelle
