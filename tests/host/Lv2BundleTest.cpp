// The built LV2 bundle's data, read as a third-party host reads it (serd's N-Triples of dsp.ttl):
// every parameter with its name, range and default. lv2info lists only ports, and JUCE's parameters
// are patch properties, so they are checked here from the same triples lilv reads.
#include "support/ParameterTable.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <map>

namespace
{
// Gathers what several triples say about one subject, since each N-Triples line carries a single
// fact. A subject that is no parameter gets an entry too, so isParameter has to be checked
// separately.
struct Described
{
    std::string label;
    std::map<std::string, double> numbers; // minimum, maximum, default
    bool isParameter = false;
};

// Converts the Turtle file to N-Triples with sordi and groups the lines by subject id. The map
// stays empty when sordi can't be started or prints no matching line.
std::map<std::string, Described> parametersInTtl()
{
    const juce::File ttl = juce::File(ASHFEN_LV2_BUNDLE).getChildFile("dsp.ttl");
    juce::ChildProcess sordi;
    std::map<std::string, Described> out;
    if (!sordi.start(juce::StringArray{"sordi", "-i", "turtle", "-o", "ntriples", ttl.getFullPathName()},
                     juce::ChildProcess::wantStdOut))
        return out;
    const auto text = sordi.readAllProcessOutput();
    // Output is read to its end before this wait; the other order could leave sordi blocked on a
    // full pipe until the timeout.
    sordi.waitForProcessToFinish(10000);
    const juce::String prefix = juce::String("<") + ASHFEN_LV2_URI + ":";
    for (const auto& line : juce::StringArray::fromLines(text))
    {
        if (!line.startsWith(prefix))
            continue;
        const auto id = line.substring(prefix.length()).upToFirstOccurrenceOf(">", false, false).toStdString();
        const auto rest = line.fromFirstOccurrenceOf("> ", false, false);
        const auto predicate = rest.upToFirstOccurrenceOf(" ", false, false);
        // Cuts the closing " ." of the triple, so the object can be compared whole.
        const auto object = rest.fromFirstOccurrenceOf(" ", false, false).trimEnd().dropLastCharacters(2);
        auto& d = out[id];
        if (predicate == "<http://www.w3.org/1999/02/22-rdf-syntax-ns#type>" &&
            object == "<http://lv2plug.in/ns/lv2core#Parameter>")
            d.isParameter = true;
        else if (predicate == "<http://www.w3.org/2000/01/rdf-schema#label>")
            d.label = object.unquoted().toStdString();
        else if (predicate.startsWith("<http://lv2plug.in/ns/lv2core#"))
            d.numbers[predicate.fromLastOccurrenceOf("#", false, false).dropLastCharacters(1).toStdString()] =
                object.fromFirstOccurrenceOf("\"", false, false).upToFirstOccurrenceOf("\"", false, false).getDoubleValue();
    }
    return out;
}

TEST(Lv2Bundle, DescribesEveryParameterWithItsNameRangeAndDefault)
{
    const auto described = parametersInTtl();
    ASSERT_FALSE(described.empty()) << "sordi could not read the bundle's dsp.ttl";
    int parameters = 0;
    for (const auto& [id, d] : described)
        parameters += d.isParameter ? 1 : 0;
    // The loop below goes from the table to the bundle only; this exact count is what catches a
    // parameter the table lacks.
    EXPECT_EQ(parameters, 70);
    for (const auto& e : ashfen::testing::expectedParameters())
    {
        SCOPED_TRACE(e.id);
        const auto it = described.find(e.id);
        ASSERT_NE(it, described.end());
        const auto& d = it->second;
        EXPECT_TRUE(d.isParameter);
        EXPECT_EQ(d.label, e.name);
        // Scales with the range: 0.0042 for volume (-36 to 6), 0.0001 for a 0 to 1 parameter.
        const double tolerance = 1e-4 * (e.max - e.min);
        // Must be fatal, because at() below throws on a missing key.
        ASSERT_EQ(d.numbers.count("minimum") + d.numbers.count("maximum") + d.numbers.count("default"), 3u);
        EXPECT_NEAR(d.numbers.at("minimum"), e.min, tolerance);
        EXPECT_NEAR(d.numbers.at("maximum"), e.max, tolerance);
        EXPECT_NEAR(d.numbers.at("default"), e.def, tolerance);
    }
}
} // namespace
