/*
 * Moves pixels between Windows' imaging objects and the portable RGBA image, in both directions.
 * Reading from a file or an icon starts with a fresh WIC factory, obtains a bitmap source from it
 * and ends in one shared conversion that copies the pixels out. Making an icon goes through GDI
 * instead and needs no COM. No state is kept between calls, and each reading step runs only if the
 * one before it succeeded.
 */
#include "platform/windows/win32_image.h"

#include <wincodec.h>

#include <cstring>

#include "platform/windows/win32_text.h"

namespace tarnwick::windows {

namespace {

// Releases a COM interface when it goes.
template <typename T>
class Com {
 public:
  Com() = default;
  ~Com() {
    if (pointer_ != nullptr)
      pointer_->Release();
  }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  T* operator->() const { return pointer_; }
  T* get() const { return pointer_; }
  // Hands out the raw slot for a creating call to fill. A pointer already held is not released
  // first, so use it once per object.
  T** out() { return &pointer_; }

 private:
  T* pointer_ = nullptr;
};

Error com_failure(std::string_view what, HRESULT result) {
  return system_failure(what, static_cast<DWORD>(result));
}

// The converter produces pixels on demand from the source, so the source must stay alive until
// this returns; both callers hold it in a local.
Result<host::Image> to_rgba(IWICImagingFactory* factory, IWICBitmapSource* source) {
  Com<IWICFormatConverter> converter;
  HRESULT result = factory->CreateFormatConverter(converter.out());
  if (SUCCEEDED(result)) {
    result = converter->Initialize(source, GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone,
                                   nullptr, 0.0, WICBitmapPaletteTypeCustom);
  }
  if (FAILED(result))
    return com_failure("cannot convert the image to RGBA", result);
  UINT width = 0;
  UINT height = 0;
  converter->GetSize(&width, &height);
  if (width == 0 || height == 0)
    return fail("the image has no pixels");
  host::Image image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  // Four bytes per pixel with no row padding, so the stride below is width * 4: a 16 by 16 image
  // takes 1024 bytes in rows of 64.
  image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  result = converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(image.rgba.size()),
                                 image.rgba.data());
  if (FAILED(result))
    return com_failure("cannot read the image's pixels", result);
  return image;
}

Result<void> make_factory(Com<IWICImagingFactory>& factory) {
  const HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_PPV_ARGS(factory.out()));
  if (FAILED(result))
    return com_failure("cannot start the imaging component", result);
  return {};
}

}  // namespace

Result<host::Image> decode_image_file(const std::string& path) {
  Com<IWICImagingFactory> factory;
  if (Result<void> made = make_factory(factory); !made)
    return Error{made.error()};
  Com<IWICBitmapDecoder> decoder;
  HRESULT result = factory->CreateDecoderFromFilename(
      wide(path).c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand, decoder.out());
  if (FAILED(result))
    return com_failure("cannot decode " + path, result);
  Com<IWICBitmapFrameDecode> frame;
  result = decoder->GetFrame(0, frame.out());
  if (FAILED(result))
    return com_failure("cannot decode " + path, result);
  return to_rgba(factory.get(), frame.get());
}

Result<host::Image> icon_image(HICON icon) {
  Com<IWICImagingFactory> factory;
  if (Result<void> made = make_factory(factory); !made)
    return Error{made.error()};
  Com<IWICBitmap> bitmap;
  const HRESULT result = factory->CreateBitmapFromHICON(icon, bitmap.out());
  if (FAILED(result))
    return com_failure("cannot read the icon", result);
  return to_rgba(factory.get(), bitmap.get());
}

HICON image_icon(const host::Image& image) {
  // The copy loop below trusts the buffer's size, so it must match the dimensions exactly.
  // Widening the width first keeps the product out of int arithmetic.
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    return nullptr;
  }
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = image.width;
  header.bV5Height = -image.height;  // top-down rows, as the image keeps them
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(&header),
                                   DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (color == nullptr)
    return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  // The masks put blue in the lowest byte, so red and blue trade places: opaque red FF 00 00 FF is
  // stored as 00 00 FF FF. Rows of 32-bit pixels have no padding, so one index serves both
  // buffers.
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    out[i] = image.rgba[i + 2];
    out[i + 1] = image.rgba[i + 1];
    out[i + 2] = image.rgba[i];
    out[i + 3] = image.rgba[i + 3];
  }
  // The alpha channel decides; the mask only has to exist.
  HBITMAP mask = CreateBitmap(image.width, image.height, 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = color;
  info.hbmMask = mask;
  HICON icon = mask != nullptr ? CreateIconIndirect(&info) : nullptr;
  // CreateIconIndirect copies both bitmaps, so they are deleted whether or not an icon was made.
  DeleteObject(color);
  if (mask != nullptr)
    DeleteObject(mask);
  return icon;
}

}  // namespace tarnwick::windows
