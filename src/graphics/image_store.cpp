#include "graphics/image_store.h"

namespace tival::graphics {
namespace {
ImageStore store{};
}  // namespace

ImageStore& image_store() { return store; }
void reset_image_store() { store.bytes.fill(0); }

}  // namespace tival::graphics
