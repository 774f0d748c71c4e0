#ifndef WINDOWCOUNT_SYS_VARIANTS_H_
#define WINDOWCOUNT_SYS_VARIANTS_H_

// The ways of doing one job that the build holds, for processors of different
// kinds (a block scan, a count kernel): one list, best first, from which the
// program picks at run time. Only code built for every processor includes
// this header.

#include <span>
#include <string>
#include <string_view>

namespace windowcount {

template <class Fn>
struct Variant {
  std::string_view name;
  bool (*supported)();  // whether this processor, and the system, run `fn`
  Fn fn;
};

// For a variant that runs everywhere.
inline bool always_supported() { return true; }

// The variants of one job, best first; the last one runs everywhere.
template <class Fn>
class VariantList {
 public:
  constexpr explicit VariantList(std::span<const Variant<Fn>> entries)
      : entries_(entries) {}

  std::span<const Variant<Fn>> all() const { return entries_; }

  // The first variant this processor runs.
  const Variant<Fn>& best() const {
    for (const Variant<Fn>& entry : entries_) {
      if (entry.supported()) return entry;
    }
    return entries_.back();
  }

  // The variant called `name` if this processor runs it, or nullptr.
  const Variant<Fn>* find(std::string_view name) const {
    for (const Variant<Fn>& entry : entries_) {
      if (entry.name == name) return entry.supported() ? &entry : nullptr;
    }
    return nullptr;
  }

  // The names of those this processor runs, best first, each after a space.
  std::string supported_names() const {
    std::string names;
    for (const Variant<Fn>& entry : entries_) {
      if (entry.supported()) names.append(" ").append(entry.name);
    }
    return names;
  }

 private:
  std::span<const Variant<Fn>> entries_;
};

}  // namespace windowcount

#endif  // WINDOWCOUNT_SYS_VARIANTS_H_
