#pragma once

// Finds links in copied text: anything written with a scheme (ftp://host/file, mailto:a@b.jp,
// tel:+81312345678) and links without one, which must name an ASCII host ending in a top-level
// domain that we know (www.example.com, example.co.jp:8080/path?q=1#top). A bare name such as
// report.pdf, setup.py or user.id is a file or a field, not a link, even where its ending happens
// to be a country's domain.

#include <cstddef>
#include <optional>

#include "text_scanner.h"

namespace ravix::LinkRecognizer {

// The end of the link that starts at pos, when one does.
std::optional<std::size_t> matchAt(const TextScanner& s, std::size_t pos);

}  // namespace ravix::LinkRecognizer
