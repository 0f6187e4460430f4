// Feeds hostile entities to the two layer exporters' writers (the plotter metafile and the
// fixed-column exchange file): texts with any bytes, positions, heights, rotations,
// justifications and parent codes, and drawing objects (circles, ellipses, lines, polygons,
// rectangles) with any points and sizes, in points of UTM zone 15 written in that system or in
// latitude and longitude. Nothing may crash, hang or leak, and the output stays bounded.
//
// Input: one byte of settings (bit 0 the exchange file instead of the metafile, bit 1 a
// latitude-longitude output, bit 2 centimetre plots), the metafile's scale (4 bytes), then
// entities: a kind byte (even: a text, odd: a drawing object) and its fields, read as raw
// little-endian numbers; input that runs out ends the entity list.
#include "formats/LayerExportOrvantaCDF.h"
#include "formats/LayerExportQuendralMetafile.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/trelloc/SDO.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

namespace {

// Reads raw numbers and texts from the front of the input; zeros once it is used up.
class Input
{
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_at >= m_size; }
    template <class T>
    T Take()
    {
        T value{};
        const size_t n = std::min(sizeof(T), m_size - std::min(m_at, m_size));
        std::memcpy(&value, m_data + m_at, n);
        m_at += sizeof(T);
        return value;
    }
    std::string Text()
    {
        const size_t length = Take<uint8_t>();
        const size_t start = std::min(m_at, m_size);
        const size_t n = std::min(length, m_size - start);
        m_at += length;
        return std::string(reinterpret_cast<const char*>(m_data + start), n);
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

template <class Base>
class Writer : public Base
{
public:
    bool Open(const CTCoordSys& output, const CTCoordSys& layer)
    {
        this->SetOutputCoordSys(output);
        return this->OpenOutputBuffer(layer);
    }
    size_t Written() const { return this->GetOutputBuffer().size(); }
};

const CTCoordSys& System(int epsg)
{
    static const CTCoordSys utm = [] {
        CTCoordSys system;
        system.initFromEPSG(32615);
        return system;
    }();
    static const CTCoordSys geographic = [] {
        CTCoordSys system;
        system.initFromEPSG(4326);
        return system;
    }();
    return epsg == 4326 ? geographic : utm;
}

std::unique_ptr<CSDO> DrawingObject(Input& in)
{
    const uint8_t kind = in.Take<uint8_t>() % 5;
    const double x = in.Take<double>(), y = in.Take<double>();
    const double width = in.Take<double>(), height = in.Take<double>();
    std::unique_ptr<CSDO> object;
    switch (kind) {
    case 0: {
        auto circle = std::make_unique<CSDOCircle>();
        circle->SetRadius(width);
        object = std::move(circle);
        break;
    }
    case 1: {
        auto ellipse = std::make_unique<CSDOEllipse>();
        ellipse->SetWidth(width);
        ellipse->SetHeight(height);
        ellipse->SetRotation(in.Take<int32_t>());
        object = std::move(ellipse);
        break;
    }
    case 2:
        object = std::make_unique<CSDOLine>();
        break;
    case 3:
        object = std::make_unique<CSDOPolygon>();
        break;
    default: {
        auto box = std::make_unique<CSDORectangle>();
        box->SetWidth(width);
        box->SetHeight(height);
        object = std::move(box);
        break;
    }
    }
    object->AddPoint(x, y);
    // Further points: up to 1100, past the metafile's polygon limit of 1000.
    const size_t more = in.Take<uint16_t>() % 1100;
    for (size_t i = 0; i < more && !in.Empty(); ++i) {
        const double px = in.Take<double>();
        object->AddPoint(px, in.Take<double>());
    }
    CSDOLineDesc line;
    line.m_Color = in.Take<uint32_t>();
    line.m_nStyle = in.Take<int8_t>();
    line.m_nWidth = in.Take<int8_t>();
    object->SetLineDesc(line);
    CSDOFillDesc fill;
    fill.m_nType = in.Take<uint8_t>() % 3;
    fill.m_ForeColor = in.Take<uint32_t>();
    object->SetFillDesc(&fill);
    return object;
}

template <class Base>
void Run(Input& in, const CTCoordSys& output, bool centimetres, int32_t scale)
{
    Writer<Base> writer;
    if constexpr (std::is_same_v<Base, CLayerExportQuendralMetafile>)
        writer.SetMetafileData(scale, centimetres ? "centimeters" : "inches", "feet", "letter");
    if (!writer.Open(output, System(32615)))
        return;
    for (int entity = 0; entity < 64 && !in.Empty() && writer.Written() < (8u << 20); ++entity) {
        if (in.Take<uint8_t>() % 2 == 0) {
            const double x = in.Take<double>(), y = in.Take<double>();
            const int32_t justification = in.Take<int32_t>();
            const double height = in.Take<double>(), rotation = in.Take<double>();
            const uint32_t colour = in.Take<uint32_t>(), parent = in.Take<uint32_t>();
            const std::string text = in.Text();
            writer.WriteTextEntity(x, y, text.c_str(), justification, height, rotation, colour, parent);
        } else {
            const std::unique_ptr<CSDO> object = DrawingObject(in);
            writer.WriteEntity(object.get());
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    Input in(data, size);
    const uint8_t settings = in.Take<uint8_t>();
    const int32_t scale = in.Take<int32_t>();
    const CTCoordSys& output = System(settings & 2 ? 4326 : 32615);
    if (settings & 1)
        Run<CLayerExportOrvantaCDF>(in, output, false, scale);
    else
        Run<CLayerExportQuendralMetafile>(in, output, (settings & 4) != 0, scale);
    return 0;
}
