#pragma once
// RunningConfig: the configuration of an open store together with its locked
// log file `db`. Built once the lock is held; every part of the running engine
// holds a copy.
//
// Thread safety: copies may be used from any thread; the File supports
// concurrent positional reads and writes.
#include <memory>

#include "config_inner.hpp"
#include "env.hpp"
#include "kovra/config.hpp"

namespace kovra {

struct RunningConfig {
  Config inner;
  std::shared_ptr<File> file;

  ConfigInner& config() const { return inner.inner(); }
  std::size_t segment_size() const { return inner.segment_size(); }
  Env& env() const { return *inner.env(); }
  GlobalError& global_error() const { return inner.inner().global_error; }
};

}  // namespace kovra
