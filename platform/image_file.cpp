// image_file.cpp - SaveDrawScreen: the JPEG and PNG snapshot writers.
#include "internal.h"

int32_t SaveDrawScreen(int32_t left, int32_t top, int32_t right, int32_t bottom,
                       const char* fileName, ImageFormat format, int32_t jpegQuality) {
  (void)left; (void)top; (void)right; (void)bottom; (void)fileName; (void)format; (void)jpegQuality;
  return -1;  // FIXME: writers come with the snapshot work
}
