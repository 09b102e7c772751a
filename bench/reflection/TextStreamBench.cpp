/*
 * Times reading a resource text, reading floats and writing a resource text, with a peer on the
 * same data beside each: RapidJSON, std::from_chars and std::to_chars. Empty tag types pick the
 * side at compile time, through overloads of Parse, ParseOne, Write and InputSize. Each benchmark
 * first runs both sides once outside the timed pair and skips with an error if the check fails,
 * then hands them to RunPaired with an item count. The input texts are function-local statics, so
 * that first check also builds them and the timed code finds them ready.
 */
#include "core/StringUtils.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"

#include "bench/PairedRun.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// One record of a generated resource text.
struct BenchRecord : Object
{
    QUILL_RECORD(BenchRecord)
public:
    s32 Id = 0;
    float X = 0.0f;
    float Y = 0.0f;
    String Label;
    vec3 Position;
    Array<s32> Values;
    // The peers spell these fields out by hand: a field added or renamed here needs the same
    // change in JsonText and in the std::to_chars writer, or the two sides stop doing equal work.
    static void DeclareAttributes(AttributeArray& list)
    {
        list.Add(new ReferenceAttribute<s32>("Id", false, QUILL_MEMBER_POSITION(BenchRecord, Id)));
        list.Add(new ReferenceAttribute<float>("X", false, QUILL_MEMBER_POSITION(BenchRecord, X)));
        list.Add(new ReferenceAttribute<float>("Y", false, QUILL_MEMBER_POSITION(BenchRecord, Y)));
        list.Add(new ReferenceAttribute<String>("Label", false, QUILL_MEMBER_POSITION(BenchRecord, Label)));
        list.Add(new ReferenceAttribute<vec3>("Position", false, QUILL_MEMBER_POSITION(BenchRecord, Position)));
        list.Add(new ReferenceAttribute<Array<s32>>("Values", false, QUILL_MEMBER_POSITION(BenchRecord, Values)));
    }
};
QUILL_RECORD_DEFINE(BenchRecord, &BenchRecord::DeclareAttributes)

struct BenchResource : Object
{
    QUILL_RECORD(BenchResource)
public:
    Array<BenchRecord> Records;
    static void DeclareAttributes(AttributeArray& list)
    {
        list.Add(new ReferenceAttribute<Array<BenchRecord>>("Records", false,
                                                            QUILL_MEMBER_POSITION(BenchResource, Records)));
    }
};
QUILL_RECORD_DEFINE(BenchResource, &BenchResource::DeclareAttributes)

constexpr int kRecords = 4000;

void Generate(BenchResource& resource)
{
    resource.Records.Resize(kRecords);
    for (int i = 0; i < kRecords; ++i)
    {
        BenchRecord& r = resource.Records[u32(i)];
        r.Id = i;
        r.X = float(i) * 0.25f;
        r.Y = float(i % 97) * -1.5f;
        char label[32];
        std::snprintf(label, sizeof label, "record_%d", i);
        r.Label.Assign(label);
        r.Position = {float(i % 13), float(i % 7) * 0.5f, 100.0f + float(i)};
        for (int v = 0; v < 6; ++v)
            r.Values.Add(i * 7 + v);
    }
}

const std::string& ResourceText()
{
    static const std::string s_text = []
    {
        BenchResource resource;
        Generate(resource);
        TextOutputDataStream out;
        AttributeValue<BenchResource>::Write(out, resource);
        // The copy into a std::string is made while the stream is still alive, so the text does
        // not depend on it afterwards.
        return std::string(out.Finish().CStr());
    }();
    return s_text;
}

// The same records as JSON.
const std::string& JsonText()
{
    // Record 1 comes out as
    // ,{"Id":1,"X":0.25,"Y":-1.5,"Label":"record_1","Position":[1,0.5,101],"Values":[7,8,9,10,11,12]}
    // with its leading comma, which record 0 leaves out.
    static const std::string s_text = []
    {
        BenchResource resource;
        Generate(resource);
        std::string json = "{\"Records\":[";
        char buffer[256];
        for (u32 i = 0; i < resource.Records.Count(); ++i)
        {
            const BenchRecord& r = resource.Records[i];
            // The label goes in unescaped, which holds while labels are plain record_N. A longer
            // head must still fit the buffer: snprintf would cut it short and the JSON would no
            // longer parse.
            std::snprintf(
                buffer, sizeof buffer,
                "%s{\"Id\":%d,\"X\":%.8g,\"Y\":%.8g,\"Label\":\"%s\",\"Position\":[%.8g,%.8g,%.8g],\"Values\":[",
                i == 0 ? "" : ",", r.Id, double(r.X), double(r.Y), r.Label.CStr(), double(r.Position.x),
                double(r.Position.y), double(r.Position.z));
            json += buffer;
            for (u32 v = 0; v < r.Values.Count(); ++v)
                json += (v == 0 ? "" : ",") + std::to_string(r.Values[v]);
            json += "]}";
        }
        json += "]}";
        return json;
    }();
    return s_text;
}

struct Ours
{
};
struct RapidJson
{
};

// Both parsers answer the sum of the ids and of the last values, so their results can be compared.
s64 Parse(Ours)
{
    const std::string& text = ResourceText();
    TextInputDataStream in(text.c_str(), int(text.size()));
    BenchResource resource;
    AttributeValue<BenchResource>::Read(in, resource);
    // Record i adds i + (7i + 5), so 4,000 records give 64,004,000. Reading the last value needs
    // at least one value in every record. Read errors answer -1, which no correct sum can equal.
    s64 sum = 0;
    for (const BenchRecord& r : resource.Records)
        sum += r.Id + r.Values[r.Values.Count() - 1];
    return in.HasErrors() ? -1 : sum;
}

s64 Parse(RapidJson)
{
    // The timed work covers building and destroying the document as well as parsing, as the other
    // side does with its BenchResource.
    const std::string& text = JsonText();
    rapidjson::Document document;
    document.Parse(text.c_str(), text.size());
    s64 sum = 0;
    for (const auto& r : document["Records"].GetArray())
    {
        const auto& values = r["Values"].GetArray();
        sum += r["Id"].GetInt() + values[values.Size() - 1].GetInt();
    }
    return sum;
}

size_t InputSize(Ours)
{
    return ResourceText().size();
}

size_t InputSize(RapidJson)
{
    return JsonText().size();
}

// Our text reader over RapidJSON reading the same records from its own format, per record.
void BM_ReadResource(benchmark::State& state)
{
    if (Parse(Ours()) != Parse(RapidJson()) || Parse(Ours()) < 0)
    {
        state.SkipWithError("the parsers disagree");
        return;
    }
    RunPaired(
        state, [] { benchmark::DoNotOptimize(Parse(Ours())); }, [] { benchmark::DoNotOptimize(Parse(RapidJson())); },
        kRecords);
    state.counters["ours_bytes"] = double(InputSize(Ours()));
    state.counters["peer_bytes"] = double(InputSize(RapidJson()));
}

// Numbers as the text reader meets them.
const std::vector<std::string>& FloatTexts()
{
    static const std::vector<std::string> s_texts = []
    {
        std::vector<std::string> texts;
        char buffer[64];
        for (int i = 0; i < 4096; ++i)
        {
            // The numbers run from -500 to about 1015, so signs, whole numbers and fractions all
            // occur.
            std::snprintf(buffer, sizeof buffer, "%.8g", double(float(i) * 0.37f - 500.0f));
            texts.emplace_back(buffer);
        }
        return texts;
    }();
    return s_texts;
}

float ParseOne(Ours, const std::string& text)
{
    return ParseFloat(text.c_str());
}

struct FromChars
{
};

float ParseOne(FromChars, const std::string& text)
{
    // std::from_chars leaves the value untouched when it fails, so an unreadable text answers 0.
    // It takes the end of the range, while ParseFloat gets a terminated string.
    float value = 0.0f;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

template <class Parser>
void ParseAll(const std::vector<std::string>& texts)
{
    // Summing uses every parsed number, so the compiler cannot drop a call whose result would
    // otherwise go unread.
    float sum = 0.0f;
    for (const std::string& text : texts)
        sum += ParseOne(Parser(), text);
    benchmark::DoNotOptimize(sum);
}

// Our number reader over std::from_chars, per number.
void BM_ParseFloat(benchmark::State& state)
{
    const std::vector<std::string>& texts = FloatTexts();
    for (const std::string& text : texts)
    {
        // The comparison is exact, without a tolerance: both readers must arrive at the same float
        // for every text before their speeds are compared.
        if (ParseOne(Ours(), text) != ParseOne(FromChars(), text))
        {
            state.SkipWithError(("the parsers disagree on " + text).c_str());
            return;
        }
    }
    RunPaired(
        state, [&] { ParseAll<Ours>(texts); }, [&] { ParseAll<FromChars>(texts); }, double(texts.size()));
}

// The writer against the same records formatted with std::to_chars into one buffer.
std::string Write(Ours, const BenchResource& resource)
{
    TextOutputDataStream out;
    AttributeValue<BenchResource>::Write(out, resource);
    return out.Finish().CStr();
}

struct ToChars
{
};

std::string Write(ToChars, const BenchResource& resource)
{
    std::string text = "BenchResource{Records=[";
    char buffer[64];
    // Serves both s32 and float through the std::to_chars overloads. Floats take their shortest
    // round-trip form, which fits the buffer easily; nothing is terminated, so the length comes
    // from the returned end pointer.
    auto number = [&](auto value)
    {
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
        text.append(buffer, size_t(r.ptr - buffer));
    };
    for (u32 i = 0; i < resource.Records.Count(); ++i)
    {
        const BenchRecord& r = resource.Records[i];
        text += "BenchRecord{Id=";
        number(r.Id);
        text += ";X=";
        number(r.X);
        text += ";Y=";
        number(r.Y);
        text += ";Label=";
        text += r.Label.CStr();
        text += ";Position=<";
        number(r.Position.x);
        text += ',';
        number(r.Position.y);
        text += ',';
        number(r.Position.z);
        text += ">;Values=[";
        for (u32 v = 0; v < r.Values.Count(); ++v)
        {
            if (v != 0)
                text += ',';
            number(r.Values[v]);
        }
        text += "];},";
    }
    // Every record ends in a comma, so the last one is overwritten to close the list: "];},"
    // becomes "];}]" and ";}" then closes the resource. This needs at least one record, as
    // otherwise the opening bracket would be overwritten.
    text.back() = ']';
    text += ";}";
    return text;
}

template <class Writer>
void WriteOnce(const BenchResource& resource)
{
    const std::string text = Write(Writer(), resource);
    benchmark::DoNotOptimize(text.data());
}

// The writer over std::to_chars, per record.
void BM_WriteResource(benchmark::State& state)
{
    BenchResource resource;
    Generate(resource);
    // Checks that both sides write something; the two texts are not compared with each other.
    if (Write(Ours(), resource).size() == 0 || Write(ToChars(), resource).size() == 0)
    {
        state.SkipWithError("nothing written");
        return;
    }
    RunPaired(
        state, [&] { WriteOnce<Ours>(resource); }, [&] { WriteOnce<ToChars>(resource); }, kRecords);
}
} // namespace

BENCHMARK(BM_ReadResource)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseFloat);
BENCHMARK(BM_WriteResource)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
