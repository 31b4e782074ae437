#pragma once
// libjpeg reports a fault by calling its error handler, which must not
// return: ours jumps back to the setjmp of the function that drives the
// library, with no C++ frame in between, and prints nothing. Damaged data,
// which libjpeg only warns about and fills in, counts as a fault too.

// jpeglib.h needs the declarations of stdio.h before it.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <csetjmp>

namespace moraven::original_copies {

struct JpegFailure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] inline void jump_out_of_jpeg(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1);
}
inline void warnings_are_faults(j_common_ptr info, int level) {
  if (level < 0) jump_out_of_jpeg(info);
}

// The error manager to give libjpeg; call setjmp(failure.jump) next.
inline jpeg_error_mgr* jpeg_errors_into(JpegFailure& failure) {
  jpeg_error_mgr* manager = jpeg_std_error(&failure.manager);
  manager->error_exit = jump_out_of_jpeg;
  manager->emit_message = warnings_are_faults;
  return manager;
}

}  // namespace moraven::original_copies
