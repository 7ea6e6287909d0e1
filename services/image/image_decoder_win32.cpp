// Pictures decoded with the Windows Imaging Component.
#include "platform/error.hpp"
#include "platform/win32/com.hpp"
#include "platform/win32/windows.hpp"
#include "services/image/image_decoder.hpp"

#include <objbase.h>
#include <wincodec.h>
#include <wrl/client.h>

namespace kovel::services::image {
namespace {

using Microsoft::WRL::ComPtr;

// Turns a failed HRESULT into the page-facing error, with the system's own text for the code after
// the fixed prefix.
Error decode_failure(HRESULT result) {
    return make_error("could not decode the image: " +
                      platform::os_error(static_cast<std::uint32_t>(result)).message);
}

// Each step runs only if those before it succeeded, so `result` keeps the first failure and the
// single check at the end reports it. The stream reads from the caller's memory and takes no copy,
// so `encoded` must stay alive for as long as the returned frame is used.
Result<ComPtr<IWICBitmapFrameDecode>> first_frame(IWICImagingFactory& factory,
                                                  std::span<const std::uint8_t> encoded) {
    ComPtr<IWICStream> stream;
    HRESULT result = factory.CreateStream(stream.GetAddressOf());
    // The stream only reads the bytes, though the function takes them as writable.
    if (SUCCEEDED(result))
        result = stream->InitializeFromMemory(const_cast<BYTE*>(encoded.data()),
                                              static_cast<DWORD>(encoded.size()));
    ComPtr<IWICBitmapDecoder> decoder;
    if (SUCCEEDED(result))
        result = factory.CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                                 decoder.GetAddressOf());
    ComPtr<IWICBitmapFrameDecode> frame;
    // Only frame 0 is taken: an animated GIF of 20 frames gives its first picture.
    if (SUCCEEDED(result))
        result = decoder->GetFrame(0, frame.GetAddressOf());
    if (FAILED(result))
        return decode_failure(result);
    return frame;
}

} // namespace

Result<ImageResource> decode_image(std::span<const std::uint8_t> encoded) {
    auto format = picture_format(encoded);
    if (!format)
        return format.error();
    // Refused before COM is started, so the page gets this reason and not a general decoding error
    // code.
    if (*format == "image/svg+xml")
        return make_error("could not decode the image: SVG pictures are not decoded on Windows");
    // first_frame passes the size as a DWORD. Without this check 4294967301 bytes would be cut to
    // the low 32 bits and read as 5.
    if (encoded.size() > MAXDWORD)
        return make_error("could not decode the image: it is larger than 4 GiB");

    // Declared before the COM pointers and so destroyed after them: they must release their
    // objects while COM is still initialised on this thread.
    platform::win32::ComScope com;
    if (FAILED(com.result()))
        return decode_failure(com.result());
    ComPtr<IWICImagingFactory> factory;
    HRESULT result =
        ::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                           reinterpret_cast<void**>(factory.GetAddressOf()));
    if (FAILED(result))
        return decode_failure(result);
    auto frame = TRY(first_frame(*factory.Get(), encoded));

    // The size the picture declares, checked before any pixel memory is taken.
    UINT width = 0, height = 0;
    if (result = frame->GetSize(&width, &height); FAILED(result))
        return decode_failure(result);
    // Multiplied in 64 bits, as 65536 x 65536 would wrap to 0 in 32 bits and pass the check.
    if (std::uint64_t{width} * height > kMaxImagePixels)
        return too_many_pixels(width, height);

    // 32bppRGBA keeps straight (not premultiplied) alpha, rows without padding.
    ComPtr<IWICFormatConverter> converter;
    result = factory->CreateFormatConverter(converter.GetAddressOf());
    if (SUCCEEDED(result))
        result = converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone,
                                       nullptr, 0.0, WICBitmapPaletteTypeCustom);
    // Four bytes for each pixel, so this must come after the pixel limit: 640 x 480 takes 1228800
    // bytes.
    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
    // The null rectangle asks for the whole frame. The stride is exactly one row, 2560 bytes at a
    // width of 640, which leaves no gaps in `rgba`.
    if (SUCCEEDED(result))
        result = converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(rgba.size()), rgba.data());
    if (FAILED(result))
        return decode_failure(result);
    return ImageResource(width, height, std::move(rgba));
}

} // namespace kovel::services::image
