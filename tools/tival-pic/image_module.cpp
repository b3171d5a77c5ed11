// The entry of the image module: the image functions, built with the image library.
#include "image_module.h"

extern "C" __attribute__((visibility("default"))) const tival::pic::ImageFunctions*
tival_pic_image_functions() {
  static constexpr tival::pic::ImageFunctions functions{&tival::pic::start_image_library,
                                                        &tival::pic::decode_image,
                                                        &tival::pic::decode_image_file,
                                                        &tival::pic::encode_png};
  return &functions;
}
