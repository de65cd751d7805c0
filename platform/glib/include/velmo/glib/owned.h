// One owner for every GLib-style C handle: a unique_ptr that releases it with its own
// function (g_object_unref, g_error_free, g_free, g_bytes_unref, secret_value_unref, ...).
// For the sources of framework/ and platform/ only: no other header may carry GLib types.
#pragma once

#include <glib-object.h>

#include <memory>

namespace velmo::glib {

template <auto Release>
struct ReleaseWith {
  template <class T>
  void operator()(T* handle) const {
    Release(handle);
  }
};

// Owned<GBytes, g_bytes_unref> bytes(g_subprocess_...);
template <class T, auto Release>
using Owned = std::unique_ptr<T, ReleaseWith<Release>>;

// A reference to a GObject of any class.
template <class T>
using Object = Owned<T, g_object_unref>;
using ErrorPtr = Owned<GError, g_error_free>;

}  // namespace velmo::glib
