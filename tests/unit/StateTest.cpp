// The host state: the framework's XML envelope, the four extra attributes, upgrades of older states,
// and malformed blocks that must leave the instance as it was.
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// The exact bytes a host would store. JUCE passes the state through an out parameter; returning
// the block lets a test compare two saves byte for byte.
juce::MemoryBlock save(AshfenProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

void load(AshfenProcessor& p, const juce::MemoryBlock& block) { p.setStateInformation(block.getData(), (int)block.getSize()); }

// Cuts the XML text out of an envelope by position: 4 bytes of magic and 4 of length in front, one
// zero byte behind, so a 109-byte block yields 100 bytes of text. The length field is not
// consulted, and the block must hold at least 9 bytes or the count goes negative.
juce::String textOf(const juce::MemoryBlock& block)
{
    return juce::String::fromUTF8(static_cast<const char*>(block.getData()) + 8, (int)block.getSize() - 9);
}

// Null when the text does not parse. Most callers dereference the result at once, so they pass it
// only blocks that a processor has just saved.
std::unique_ptr<juce::XmlElement> xmlOf(const juce::MemoryBlock& block) { return juce::parseXML(textOf(block)); }

// Packs an edited tree with the framework's own writer, so the envelope around it is well formed.
// Blocks with a wrong header or with text that is not valid XML are built by envelope() instead.
juce::MemoryBlock wrap(const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(xml, block);
    return block;
}

// An envelope written by hand: magic, length field, text, zero byte.
juce::MemoryBlock envelope(const juce::String& text, juce::uint32 magic = 0x21324356, int length = -1)
{
    juce::MemoryOutputStream out;
    // writeInt is little-endian, so the default magic 0x21324356 goes out as 56 43 32 21, the
    // characters "VC2!" that FreshInstanceLayout looks for.
    out.writeInt((int)magic);
    // A negative length stands for the text's own byte count; zero or more is written as given,
    // which lets a case state a length that does not match its text.
    out.writeInt(length < 0 ? (int)text.getNumBytesAsUTF8() : length);
    out.write(text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte(0);
    return out.getMemoryBlock();
}

// The value in the parameter's own units, not normalised to 0..1. The id must exist: the framework
// returns a null pointer for an unknown one, and it is dereferenced here.
float rawValue(AshfenProcessor& p, const char* id) { return p.parameters.getRawParameterValue(id)->load(); }

// Takes the value in the parameter's own units and normalises it, because setValueNotifyingHost
// expects 0..1. Code that already holds a normalised value calls the parameter directly, as the
// shape test does.
void setValue(AshfenProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(value));
}

// Pins the saved format byte by byte at both ends and by structure in between. A change of
// attribute order, default editor size, frame count or number formatting fails here, so this is
// the test to update when the format is changed on purpose.
TEST(State, FreshInstanceLayout)
{
    AshfenProcessor p;
    const auto block = save(p);
    // An assertion rather than an expectation: the reads below index the header and the last byte,
    // and the subtraction of 9 would wrap round on a shorter block.
    ASSERT_GT(block.getSize(), 9u);
    const auto* bytes = static_cast<const unsigned char*>(block.getData());
    EXPECT_EQ(std::memcmp(bytes, "VC2!", 4), 0);
    // The length field counts the text alone, without the 8 header bytes and the closing zero,
    // hence the 9.
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes + 4), (juce::uint32)block.getSize() - 9);
    EXPECT_EQ(bytes[block.getSize() - 1], 0);

    const auto text = textOf(block);
    EXPECT_FALSE(text.containsChar('\n'));
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <ashfen lfoLinks=\"\" editorSize=\"784\" "
                                "lfoPages=\"0\" lfoFrames=\"32\"><PARAM id=\"channel\" value=\"5.0\"/>"))
        << text.substring(0, 200);
    EXPECT_TRUE(text.endsWith("/></ashfen>"));

    const auto xml = xmlOf(block);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getNumAttributes(), 4);
    juce::StringArray ids;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ(child->getTagName(), "PARAM");
        EXPECT_EQ(child->getNumAttributes(), 2);
        ids.add(child->getStringAttribute("id"));
    }
    ASSERT_EQ(ids.size(), 70);
    // Strictly ascending order also proves that no id occurs twice, since equal neighbours would
    // compare as 0.
    for (int i = 1; i < ids.size(); ++i)
        EXPECT_LT(ids[i - 1].compare(ids[i]), 0) << ids[i - 1] << " before " << ids[i];
    // The order is by character and not by number: "route10" comes straight after "route1", ahead
    // of "route2".
    EXPECT_EQ(ids.indexOf("route1") + 1, ids.indexOf("route10"));
    for (auto* param : p.getParameters())
        EXPECT_TRUE(ids.contains(dynamic_cast<juce::RangedAudioParameter*>(param)->getParameterID()));

    // The attributes went onto a copy; the live state does not carry them.
    EXPECT_FALSE(p.parameters.state.hasProperty("lfoLinks"));
    EXPECT_FALSE(p.parameters.state.hasProperty("lfoFrames"));
}

TEST(State, RoundTripKeepsValuesLinksSizeAndPages)
{
    AshfenProcessor a;
    setValue(a, "channel", 7.3f);
    setValue(a, "circuit", 2.0f);
    setValue(a, "osc", 1.0f);
    setValue(a, "route10", 3.0f);
    setValue(a, "volume", -4.2f);
    setValue(a, "rvPitch", -5.0f);
    setValue(a, "lfo3Uni", 1.0f);
    setValue(a, "lfo2Shape", 0.7f);
    // Given out of alphabetical order on purpose: the restored bank must list the links sorted by
    // id, whatever order they were made in.
    a.bank.assignmentsFromString("strike:1 damp:4 route3:2");
    // 612 and page 1 differ from the 784 and 0 of a fresh instance, so finding them in b shows
    // that they travelled in the block.
    a.editorSize = 612;
    a.lfoPage[0] = 1;
    const auto block = save(a);

    AshfenProcessor b;
    load(b, block);
    for (auto* param : a.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*>(param)->getParameterID();
        // Exact equality, not a tolerance: the decimal text in the state has to read back to the
        // same float, or repeated saving and loading would let the values drift.
        EXPECT_EQ(b.parameters.getRawParameterValue(id)->load(), a.parameters.getRawParameterValue(id)->load()) << id;
    }
    EXPECT_EQ(b.bank.assignmentsToString(), "damp:4 route3:2 strike:1");
    EXPECT_EQ(b.editorSize.load(), 612);
    EXPECT_EQ(b.lfoPage[0].load(), 1);
    EXPECT_EQ(b.lfoPage[1].load(), 0);

    // Saving the restored instance gives back the same bytes.
    const auto again = save(b);
    EXPECT_EQ(again, block) << textOf(again).substring(0, 160);
    EXPECT_EQ(xmlOf(again)->getIntAttribute("lfoFrames"), 32);
}

TEST(State, PagesAndEditorSize)
{
    struct Case
    {
        const char* pages; // nullptr: attribute absent
        int box1, box2;
    };
    // The attribute is a bit mask with box 1 in bit 0 and box 2 in bit 1: "2" is binary 10, so box
    // 1 shows page 0 and box 2 page 1. An absent attribute gives page 0 for both.
    for (const auto& c : {Case{"3", 1, 1}, Case{"2", 0, 1}, Case{"1", 1, 0}, Case{"0", 0, 0}, Case{nullptr, 0, 0}})
    {
        AshfenProcessor p;
        // Both pages and the size start away from the values expected after most loads, so a
        // loader that merely left them alone would fail. The block carries no editorSize, which
        // must bring back 784 and not keep 1000.
        p.lfoPage[0] = 1;
        p.lfoPage[1] = 1;
        p.editorSize = 1000;
        auto xml = xmlOf(save(p));
        xml->removeAttribute("editorSize");
        if (c.pages != nullptr)
            xml->setAttribute("lfoPages", c.pages);
        else
            xml->removeAttribute("lfoPages");
        load(p, wrap(*xml));
        EXPECT_EQ(p.lfoPage[0].load(), c.box1) << (c.pages ? c.pages : "absent");
        EXPECT_EQ(p.lfoPage[1].load(), c.box2) << (c.pages ? c.pages : "absent");
        EXPECT_EQ(p.editorSize.load(), 784);
    }
}

TEST(State, MalformedBlocksChangeNothing)
{
    AshfenProcessor source;
    setValue(source, "dlWear", 5.0f);
    // A valid state whose dlWear is 5, while the instance under test holds 80. If a block built
    // from this text were accepted despite its header or root name, the comparison with the
    // earlier save would show it.
    const auto good = textOf(save(source));

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
    };
    // The cases go inwards, from the block's size through magic and length to the XML and its root
    // tag. The wrong root carries a plausible editorSize of 500, so the check for 900 also covers
    // attributes being applied before the tag is looked at.
    const Case cases[] = {
        {"empty", {}},
        {"header only", envelope("", 0x21324356, 40)},
        {"eight bytes", [] { auto b = envelope("x"); b.setSize(8); return b; }()},
        {"bad magic", envelope(good, 0x21324357)},
        {"zero length", envelope(good, 0x21324356, 0)},
        {"not xml", envelope("ashfen, but not a tree")},
        {"broken xml", envelope("<?xml version=\"1.0\"?> <ashfen lfoLinks=\"\"><PARAM id=\"dlWear\" value=")},
        {"wrong root", envelope("<other lfoLinks=\"\" editorSize=\"500\"><PARAM id=\"dlWear\" value=\"5.0\"/></other>")},
        {"root of another case", envelope(good.replace("ashfen", "Ashfen"))},
    };

    AshfenProcessor p;
    setValue(p, "dlWear", 80.0f);
    setValue(p, "lfo3Uni", 1.0f);
    setValue(p, "lfo1Shape", 0.5f);
    p.bank.assignmentsFromString("damp:2");
    p.editorSize = 900;
    p.lfoPage[0] = 1;
    p.lfoPage[1] = 1;
    // Taken once for all the cases, which share one instance, so a change left behind by one block
    // also fails the cases after it.
    const auto before = save(p);
    for (const auto& c : cases)
    {
        p.setStateInformation(c.block.getData(), (int)c.block.getSize());
        EXPECT_EQ(save(p), before) << c.what;
        EXPECT_EQ(p.bank.assignmentsToString(), "damp:2") << c.what;
        EXPECT_EQ(p.editorSize.load(), 900) << c.what;
    }
    // A host may pass no data at all; the null pointer must not be read.
    p.setStateInformation(nullptr, 0);
    EXPECT_EQ(save(p), before);
}

TEST(State, ALengthPastTheEndReadsToTheEndOfTheBlock)
{
    AshfenProcessor source;
    setValue(source, "dlWear", 12.0f);
    source.bank.assignmentsFromString("level:3");
    const auto text = textOf(save(source));
    for (const juce::uint32 length : {(juce::uint32)text.getNumBytesAsUTF8() + 1000u, 0x7FFFFFFFu, 0xFFFFFFF0u})
    {
        AshfenProcessor p;
        load(p, envelope(text, 0x21324356, (int)length));
        // The two checks cover both kinds of content: dlWear comes from a child element, the link
        // from an attribute of the root.
        EXPECT_FLOAT_EQ(rawValue(p, "dlWear"), 12.0f) << length;
        EXPECT_EQ(p.bank.assignmentsToString(), "level:3") << length;
    }
}

TEST(State, ShapesSavedWithOlderFrameCountsAreRescaled)
{
    struct Case
    {
        const char* frames; // nullptr: attribute absent, taken as 26
        float expected;
    };
    // A shape is stored as 0..1 across the frames, so its row is value × (frames − 1), and keeping
    // that row means dividing by the present 31. With 11 frames, 0.5 is row 5 and becomes 5 / 31 ≈
    // 0.161. Counts of 32 or 40, and the unusable 1, leave the value as it is.
    const Case cases[] = {{nullptr, 0.5f * 25.0f / 31.0f}, {"26", 0.5f * 25.0f / 31.0f}, {"11", 0.5f * 10.0f / 31.0f},
                          {"32", 0.5f},                    {"40", 0.5f},                  {"1", 0.5f}};
    for (const auto& c : cases)
    {
        AshfenProcessor source;
        for (int n = 1; n <= 4; ++n)
            source.parameters.getParameter(ashfen::lfo::Bank::pid(n, "Shape"))->setValueNotifyingHost(0.5f);
        auto xml = xmlOf(save(source));
        if (c.frames != nullptr)
            xml->setAttribute("lfoFrames", c.frames);
        else
            xml->removeAttribute("lfoFrames");

        AshfenProcessor p;
        load(p, wrap(*xml));
        for (int n = 1; n <= 4; ++n)
            EXPECT_NEAR(rawValue(p, ashfen::lfo::Bank::pid(n, "Shape").toRawUTF8()), c.expected, 1e-6f)
                << (c.frames ? c.frames : "absent") << ", LFO " << n;
        // The next save must state the present count; with the old one kept, every reload would
        // shrink the shapes again.
        EXPECT_EQ(xmlOf(save(p))->getIntAttribute("lfoFrames"), 32);
    }
    // 0.5 × 25 / 31 ≈ 0.4032
    EXPECT_NEAR(cases[0].expected, 0.4032f, 1e-4f);
}

TEST(State, MissingUniSwitchesTurnOffWhileOtherMissingParametersKeepTheirValues)
{
    AshfenProcessor source;
    setValue(source, "lfo1Uni", 1.0f);
    auto xml = xmlOf(save(source));
    for (auto* id : {"lfo3Uni", "dlWear", "channel"})
        xml->removeChildElement(xml->getChildByAttribute("id", id), true);
    xml->removeAttribute("lfoLinks");

    AshfenProcessor p;
    // The instance starts opposite to the block: lfo3Uni is on here and has no child there,
    // lfo1Uni is off here and on there. One must be switched off by its absence and the other on
    // by its value.
    setValue(p, "lfo3Uni", 1.0f);
    setValue(p, "lfo1Uni", 0.0f);
    setValue(p, "dlWear", 80.0f);
    setValue(p, "channel", 2.5f);
    p.bank.assignmentsFromString("damp:2");
    load(p, wrap(*xml));
    EXPECT_EQ(rawValue(p, "lfo3Uni"), 0.0f);
    EXPECT_EQ(rawValue(p, "lfo1Uni"), 1.0f);
    EXPECT_FLOAT_EQ(rawValue(p, "dlWear"), 80.0f);
    EXPECT_FLOAT_EQ(rawValue(p, "channel"), 2.5f);
    EXPECT_EQ(p.bank.assignmentsToString(), ""); // no "lfoLinks": every link removed
    // Every parameter has its child in the live state again.
    for (auto* id : {"lfo3Uni", "dlWear", "channel"})
        EXPECT_TRUE(p.parameters.state.getChildWithProperty("id", id).isValid()) << id;

    // A child without "value" takes the parameter's default; unknown children and attributes ride along.
    auto partial = xmlOf(save(source));
    partial->getChildByAttribute("id", "damp")->removeAttribute("value");
    partial->createNewChildElement("PARAM")->setAttribute("id", "oldKnob");
    partial->setAttribute("uiScale", "1.5");
    // 10 is not the default, so reading 45 afterwards shows that a child without a value resets
    // its parameter, unlike a parameter with no child at all, which keeps what it had.
    setValue(p, "damp", 10.0f);
    load(p, wrap(*partial));
    EXPECT_FLOAT_EQ(rawValue(p, "damp"), 45.0f);
    EXPECT_EQ(p.parameters.state.getProperty("uiScale").toString(), "1.5");
}

// Restore is canonical: a PARAM that repeats an attribute is ignored (its id is ambiguous: the
// XML reader keeps the first, the value tree the last), the first child of a parameter's id wins and
// later ones are dropped, so the live state holds one child per parameter and its save reloads to
// the same bytes.
TEST(State, DuplicateAttributesAndIdsLoadCanonically)
{
    AshfenProcessor fresh;
    auto state = xmlOf(save(fresh));
    // The original children have to go first: they would stand ahead of the ones added below, and
    // the first child of an id wins.
    for (auto* id : {"lfo1Uni", "volume", "channel", "damp"})
        state->removeChildElement(state->getChildByAttribute("id", id), true);
    // Written as text: the framework's XML writer cannot repeat an attribute.
    auto text = state->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader());
    text = text.replace("</ashfen>", "<PARAM id=\"lfo1Uni\" id=\"volume\" value=\"6.0\"/>"
                                     "<PARAM id=\"volume\" value=\"-3.0\"/>"
                                     "<PARAM id=\"channel\" value=\"2.0\"/>"
                                     "<PARAM id=\"channel\" value=\"9.0\"/>"
                                     "<PARAM id=\"damp\" value=\"10.0\" value=\"90.0\"/>"
                                     "</ashfen>");

    AshfenProcessor p;
    setValue(p, "lfo1Uni", 1.0f);
    setValue(p, "damp", 33.0f);
    load(p, envelope(text));
    EXPECT_EQ(rawValue(p, "volume"), -3.0f) << "the child with two ids is ignored";
    EXPECT_EQ(rawValue(p, "lfo1Uni"), 0.0f) << "so lfo1Uni has no child: an older state, switch off";
    EXPECT_EQ(rawValue(p, "channel"), 2.0f) << "the first child of an id wins";
    EXPECT_EQ(rawValue(p, "damp"), 33.0f) << "a child with two values is ignored: damp keeps its value";

    const auto first = save(p);
    const auto xml = xmlOf(first);
    // All 70 again, although the loaded text had no usable child for lfo1Uni or damp: loading puts
    // back a child for each parameter that lacks one.
    EXPECT_EQ(xml->getNumChildElements(), 70);
    for (auto* param : p.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*>(param)->getParameterID();
        int children = 0;
        for (auto* child : xml->getChildIterator())
            children += child->getStringAttribute("id") == id ? 1 : 0;
        EXPECT_EQ(children, 1) << id;
    }
    AshfenProcessor again;
    load(again, first);
    EXPECT_TRUE(save(again) == first) << textOf(save(again)) << "\n" << textOf(first);

    // The input the state fuzzer kept: it must load to a state that saves and reloads identically.
    const auto finding = juce::File(ASHFEN_SOURCE_DIR).getChildFile("tests/fuzz/findings/state-doubled-id-roundtrip");
    juce::MemoryBlock kept;
    ASSERT_TRUE(finding.loadFileAsData(kept));
    AshfenProcessor fuzzed;
    load(fuzzed, kept);
    // The comparison starts from the first save and not from the kept input, because loading that
    // input may already tidy it; from then on the bytes must stay the same.
    const auto once = save(fuzzed);
    load(fuzzed, once);
    EXPECT_TRUE(save(fuzzed) == once) << textOf(once) << "\n" << textOf(save(fuzzed));
}
} // namespace

// Host blocks whose XML the framework's parser cannot survive: a processing instruction before
// text inside an element (its child loop spins for ever on it) and runaway nesting (it recurses
// until the stack overflows). Both must be refused quickly, changing nothing.
TEST(StateHostile, ParserTrapsAreRefused)
{
    // Takes the place of the file's other wrap() in this test. It copies the two integers as they
    // lie in memory, so the header is right on a little-endian machine, and it adds no closing
    // zero byte.
    auto wrap = [](const std::string& xml)
    {
        juce::MemoryBlock block;
        const juce::uint32 magic = 0x21324356, length = (juce::uint32)xml.size();
        block.append(&magic, 4);
        block.append(&length, 4);
        block.append(xml.data(), xml.size());
        return block;
    };
    std::string deep;
    for (int i = 0; i < 30000; ++i)
        deep += "<a>";
    const std::string cases[] = {
        "<ashfen lfoLinks=\"\"> <?x?>text<PARAM id=\"channel\" value=\"2\"/></ashfen>",
        "<?xml version=\"1.0\"?><ashfen><PARAM id=\"channel\" value=\"2\"/> <?pi?>z</ashfen>",
        "<ashfen>" + deep,
    };
    // No clock runs here: a block that got through to the parser would hang the run or crash it,
    // not fail an expectation.
    for (const auto& xml : cases)
    {
        AshfenProcessor processor;
        auto before = processor.parameters.copyState().toXmlString();
        const auto block = wrap(xml);
        processor.setStateInformation(block.getData(), (int)block.getSize());
        EXPECT_EQ(processor.parameters.copyState().toXmlString(), before) << xml.substr(0, 60);
    }
}

// A state from a newer version may carry many more elements than this one writes, side by side,
// or a deeply nested one; a state holding a parser trap (or an element of so many attributes that
// reading them would take minutes) must be refused whole, at once.
TEST(StateHostile, WideStatesLoadAndNestedTrapsAreRefused)
{
    const juce::String known = "<PARAM id=\"channel\" value=\"2\"/><PARAM id=\"level\" value=\"40\"/>";
    juce::String many;
    for (int i = 0; i < 5000; ++i)
        many << "<EXTRA n=\"" << i << "\"/>";
    // The names a0, a1 and so on are all different, so the count is the only thing unusual about
    // the element and repeated attributes play no part.
    const auto attributes = [](int count)
    {
        juce::String text;
        for (int i = 0; i < count; ++i)
            text << " a" << i << "=\"\"";
        return text;
    };
    // Every tag is closed again, so the text is well formed and depth alone decides whether it
    // loads.
    const auto nested = [](int depth)
    { return juce::String::repeatedString("<a>", depth) + juce::String::repeatedString("</a>", depth); };
    struct Case
    {
        const char* what;
        juce::String xml;
        bool loads;
    };
    // The limits count the outermost item too. The root plus 63 nested elements make 64 levels and
    // load; one more makes 65 and is refused. Likewise the id plus 255 generated attributes make
    // 256, which still loads.
    const Case cases[] = {
        {"5000 unknown elements after the known ones", "<ashfen>" + known + many + "</ashfen>", true},
        {"5000 unknown elements before the known ones", "<ashfen>" + many + known + "</ashfen>", true},
        {"5000 tags in a comment", "<ashfen><!--" + many + "-->" + known + "</ashfen>", true},
        {"nested to the limit beside the parameters", "<ashfen>" + nested(63) + known + "</ashfen>", true},
        {"nested one past the limit", "<ashfen>" + nested(64) + known + "</ashfen>", false},
        {"nested 100000 deep", "<ashfen>" + known + juce::String::repeatedString("<a>", 100000), false},
        {"nesting inside an unknown entity's name",
         "<ashfen>" + known + "&" + juce::String::repeatedString("<a>", 100000) + ";</ashfen>", false},
        {"nesting after a stray quote in a tag",
         "<ashfen>" + known + "<b \"" + juce::String::repeatedString("<a>", 100000) + "\"></b></ashfen>", false},
        {"a parameter with 100000 attributes",
         "<ashfen>" + known + "<PARAM id=\"drift\"" + attributes(100000) + "/></ashfen>", false},
        {"a parameter with 256 attributes",
         "<ashfen>" + known + "<PARAM id=\"drift\"" + attributes(255) + "/></ashfen>", true},
        {"an entity that names itself",
         "<!DOCTYPE ashfen [<!ENTITY e \"&e;\">]><ashfen>" + known + "&e;</ashfen>", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        AshfenProcessor processor;
        const auto block = envelope(c.xml);
        load(processor, block);
        // 5 and 60 are the defaults of a fresh instance, 2 and 40 the values in the block.
        // Checking both parameters shows that a refused state is refused whole, even where the
        // known elements come before the trap.
        EXPECT_NEAR(rawValue(processor, "channel"), c.loads ? 2.0f : 5.0f, 1e-4f);
        EXPECT_NEAR(rawValue(processor, "level"), c.loads ? 40.0f : 60.0f, 1e-4f);
    }
}
