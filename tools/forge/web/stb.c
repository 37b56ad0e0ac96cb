// The stb libraries the forge uses, compiled in: the desktop links Debian's
// libstb, built from these same headers.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image.h>
#include <stb_image_write.h>
