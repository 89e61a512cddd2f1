// encoders_win32.cpp - a plain buffer of pixels as a PNG or a JPEG on
// Windows, written to an open file: the PNG through WIC's encoder (8-bit
// RGBA, colour type 6, or RGB without alpha; no interlace, adaptive filters,
// zlib's default level), the JPEG through our own encoder (encodeJpeg).
//
// WIC encodes into a stream in memory, which is then written to the file, so
// that a short write is the file's, reported by errno like any other. COM is
// started on the calling thread (the save worker) for each picture.
//
// LIMITATIONS: which chunks WIC writes besides IHDR, IDAT and IEND is
// Windows' choice; wine's writes none.
#include <windows.h>   // Required for: COM
#include <wincodec.h>  // Required for: the WIC PNG encoder

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>

#include "save_steps.h"

namespace plat {
namespace {

// Releases a COM object when it goes.
template <typename T>
struct Held {
  T* object = nullptr;
  ~Held() {
    if (object) object->Release();
  }
  T* operator->() const { return object; }
};

bool failWic(FailureRecord& f, const char* step, HRESULT result) {
  char text[120];
  std::snprintf(text, sizeof text, "WIC could not %s (0x%08lx)", step, static_cast<unsigned long>(result));
  noteLibraryFailure(f, text);
  return false;
}

// PNG's options: not interlaced, each row's filter chosen by the encoder.
HRESULT setPngOptions(IPropertyBag2* options) {
  PROPBAG2 names[2] = {};
  names[0].pstrName = const_cast<LPOLESTR>(L"InterlaceOption");
  names[1].pstrName = const_cast<LPOLESTR>(L"FilterOption");
  VARIANT values[2];
  VariantInit(&values[0]);
  VariantInit(&values[1]);
  values[0].vt = VT_BOOL;
  values[0].boolVal = VARIANT_FALSE;
  values[1].vt = VT_UI1;
  values[1].bVal = WICPngFilterAdaptive;
  return options->Write(2, names, values);
}

// Row y of picture as WIC takes it: B, G, R(, A) bytes.
const BYTE* rowForWic(const Surface& picture, PixelOrder order, int32_t y, BYTE* row) {
  const Color* from = rowStart(picture, y);
  if (picture.hasAlpha && order == PixelOrder::Bgra) return reinterpret_cast<const BYTE*>(from);
  const int32_t bytesPer = picture.hasAlpha ? 4 : 3;
  for (int32_t x = 0; x < picture.width; ++x) {
    const Color c = from[x];
    const auto low = static_cast<BYTE>(c), high = static_cast<BYTE>(c >> 16);
    BYTE* to = row + x * bytesPer;
    to[0] = order == PixelOrder::Bgra ? low : high;  // blue
    to[1] = static_cast<BYTE>(c >> 8);
    to[2] = order == PixelOrder::Bgra ? high : low;  // red
    if (picture.hasAlpha) to[3] = static_cast<BYTE>(c >> 24);
  }
  return row;
}

bool writeFrame(IWICBitmapFrameEncode* frame, const Surface& picture, PixelOrder order, FailureRecord& f) {
  WICPixelFormatGUID format = picture.hasAlpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;
  HRESULT r = frame->SetSize(static_cast<UINT>(picture.width), static_cast<UINT>(picture.height));
  if (SUCCEEDED(r)) r = frame->SetPixelFormat(&format);
  if (FAILED(r)) return failWic(f, "set the picture's size and format", r);
  const WICPixelFormatGUID wanted = picture.hasAlpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;
  if (!IsEqualGUID(format, wanted)) return failWic(f, "take 8-bit RGBA or RGB", E_FAIL);
  const UINT stride = static_cast<UINT>(picture.width) * (picture.hasAlpha ? 4u : 3u);
  std::unique_ptr<BYTE[]> row(new (std::nothrow) BYTE[stride]);
  if (!row) {
    noteFailure(f, SaveFailure::OutOfMemory, "out of memory");
    return false;
  }
  for (int32_t y = 0; y < picture.height && SUCCEEDED(r); ++y) {
    r = frame->WritePixels(1, stride, stride, const_cast<BYTE*>(rowForWic(picture, order, y, row.get())));
  }
  if (SUCCEEDED(r)) r = frame->Commit();
  return SUCCEEDED(r) || failWic(f, "encode the rows", r);
}

// The stream's bytes into file.
bool copyStreamToFile(IStream* stream, FILE* file, FailureRecord& f) {
  HGLOBAL memory = nullptr;
  STATSTG stat{};
  HRESULT r = GetHGlobalFromStream(stream, &memory);
  if (SUCCEEDED(r)) r = stream->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(r)) return failWic(f, "hand over the encoded picture", r);
  const void* bytes = GlobalLock(memory);
  if (!bytes) return failWic(f, "hand over the encoded picture", E_OUTOFMEMORY);
  const auto size = static_cast<size_t>(stat.cbSize.QuadPart);
  errno = 0;
  const bool written = std::fwrite(bytes, 1, size, file) == size;
  GlobalUnlock(memory);
  if (!written) noteSystemFailure(f, errno != 0 ? errno : EIO);
  return written;
}

bool encodePngWithWic(FILE* file, const Surface& picture, PixelOrder order, FailureRecord& f) {
  Held<IWICImagingFactory> factory;
  HRESULT r = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                               reinterpret_cast<void**>(&factory.object));
  if (FAILED(r)) return failWic(f, "start", r);
  Held<IStream> stream;
  r = CreateStreamOnHGlobal(nullptr, TRUE, &stream.object);
  if (FAILED(r)) return failWic(f, "make a stream in memory", r);
  Held<IWICBitmapEncoder> encoder;
  r = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder.object);
  if (SUCCEEDED(r)) r = encoder->Initialize(stream.object, WICBitmapEncoderNoCache);
  if (FAILED(r)) return failWic(f, "make a PNG encoder", r);
  Held<IWICBitmapFrameEncode> frame;
  Held<IPropertyBag2> options;
  r = encoder->CreateNewFrame(&frame.object, &options.object);
  if (SUCCEEDED(r)) r = setPngOptions(options.object);
  if (SUCCEEDED(r)) r = frame->Initialize(options.object);
  if (FAILED(r)) return failWic(f, "set up the PNG frame", r);
  if (!writeFrame(frame.object, picture, order, f)) return false;
  r = encoder->Commit();
  if (FAILED(r)) return failWic(f, "finish the PNG", r);
  return copyStreamToFile(stream.object, file, f);
}

bool writeToFile(void* context, const uint8_t* bytes, size_t count) {
  return std::fwrite(bytes, 1, count, static_cast<FILE*>(context)) == count;
}

bool encodeJpegToFile(FILE* file, const Surface& picture, PixelOrder order, int32_t quality, FailureRecord& f) {
  errno = 0;
  if (encodeJpeg(picture.pixels, picture.width, picture.height, order, quality, ByteSink{writeToFile, file})) {
    return true;
  }
  if (errno != 0) {
    noteSystemFailure(f, errno);
  } else {
    noteFailure(f, SaveFailure::Encoder, "the JPEG encoder cannot take the picture");
  }
  return false;
}

}  // namespace

bool encodePicture(FILE* file, const Surface& picture, PixelOrder order, ImageFormat format, int32_t quality,
                   FailureRecord& f) {
  if (format == ImageFormat::Jpeg) return encodeJpegToFile(file, picture, order, quality, f);
  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(com) && com != RPC_E_CHANGED_MODE) return failWic(f, "start COM", com);
  const bool ok = encodePngWithWic(file, picture, order, f);
  if (SUCCEEDED(com)) CoUninitialize();
  return ok;
}

}  // namespace plat
