#pragma once

// Finds links in copied text: anything written with a scheme (ftp://host/file, mailto:a@b.jp,
// tel:+81312345678), a dotted IPv4 address with a port or a path, and links without a scheme,
// which must name a host, internationalized or not (www.example.com, 日本語.jp), ending in a
// top-level domain in use. A bare name such as report.pdf, setup.py or self.user.name is a file
// or code, not a link, even where its ending happens to be a domain.

#include <cstddef>
#include <optional>

#include "text_scanner.h"

namespace ravix::LinkRecognizer {

// The end of the link that starts at pos, when one does.
std::optional<std::size_t> matchAt(const TextScanner& s, std::size_t pos);

}  // namespace ravix::LinkRecognizer
