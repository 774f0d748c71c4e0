#ifndef WINDOWCOUNT_TEST_SUPPORTED_VARIANTS_H_
#define WINDOWCOUNT_TEST_SUPPORTED_VARIANTS_H_

#include <string>
#include <vector>

#include "sys/variants.h"

namespace windowcount {

// The variants of `list` that this processor runs, for the tests that run
// once with each.
template <class Fn>
std::vector<const Variant<Fn>*> supported(const VariantList<Fn>& list) {
  std::vector<const Variant<Fn>*> found;
  for (const Variant<Fn>& variant : list.all()) {
    if (variant.supported()) found.push_back(&variant);
  }
  return found;
}

template <class Fn>
std::string variant_name(const Variant<Fn>* variant) {
  return std::string(variant->name);
}

}  // namespace windowcount

#endif  // WINDOWCOUNT_TEST_SUPPORTED_VARIANTS_H_
