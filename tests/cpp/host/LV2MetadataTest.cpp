// The LV2 bundle's TTL as hosts read it: the LV2 validator finds no error, and every scale
// point of a choice or switch, sent by a host, gives the plug-in the choice it is labelled with.
#include "host/BundleHost.h"

#include <iostream>
#include <map>
#include <vector>

using namespace hosttest;

namespace
{
const Bundle& lv2Bundle() { return bundles[1]; }
juce::File bundleDir() { return juce::File (lv2Bundle().path); }

struct Output
{
    bool started = false;
    int exitCode = -1;
    juce::String text;
};

Output run (const juce::StringArray& command)
{
    Output o;
    juce::ChildProcess process;
    o.started = process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    if (o.started)
    {
        o.text = process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);
        o.exitCode = static_cast<int> (process.getExitCode());
    }
    return o;
}

// One N-Triples term: <iri>, _:blank or "literal" (with its datatype or language cut off).
juce::String readTerm (juce::String::CharPointerType& c)
{
    while (*c == ' ')
        ++c;
    juce::String term;
    if (*c == '"')
    {
        for (++c; ! c.isEmpty() && *c != '"'; ++c)
        {
            if (*c == '\\')
                ++c;
            term += *c;
        }
        ++c;
        while (! c.isEmpty() && *c != ' ')
            ++c;
        return term;
    }
    while (! c.isEmpty() && *c != ' ')
        term += *(c++);
    return term.trimCharactersAtStart ("<").trimCharactersAtEnd (">");
}

// The TTL as its triples (through the RDF tools the validator uses), subject to predicate to objects.
using Graph = std::map<juce::String, std::multimap<juce::String, juce::String>>;

Graph readGraph (const juce::File& ttl, juce::String& error)
{
    Graph graph;
    const auto out = run ({ "sordi", "-i", "turtle", "-o", "ntriples", ttl.getFullPathName(), "file://" + ttl.getFullPathName() });
    if (! out.started || out.exitCode != 0)
    {
        error = "sordi failed on " + ttl.getFullPathName() + ": " + out.text;
        return graph;
    }
    for (const auto& line : juce::StringArray::fromLines (out.text))
    {
        if (line.trim().isEmpty())
            continue;
        auto c = line.getCharPointer();
        const auto s = readTerm (c);
        const auto p = readTerm (c);
        const auto o = readTerm (c);
        graph[s].insert ({ p, o });
    }
    return graph;
}

const juce::String rdfValue = "http://www.w3.org/1999/02/22-rdf-syntax-ns#value";
const juce::String rdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";
const juce::String scalePoint = "http://lv2plug.in/ns/lv2core#scalePoint";
const juce::String lv2Minimum = "http://lv2plug.in/ns/lv2core#minimum";
const juce::String lv2Maximum = "http://lv2plug.in/ns/lv2core#maximum";

juce::String one (const Graph& g, const juce::String& subject, const juce::String& predicate)
{
    const auto s = g.find (subject);
    if (s == g.end())
        return {};
    const auto o = s->second.find (predicate);
    return o != s->second.end() ? o->second : juce::String();
}

class LV2Metadata : public BundleTest
{
protected:
    void SetUp() override
    {
        if (sanitizerTree && ! bundleBuilt (lv2Bundle()))
            GTEST_SKIP() << "this sanitizer tree builds no LV2 bundle";
    }
};
} // namespace

INSTANTIATE_TEST_SUITE_P (Bundle, LV2Metadata, ::testing::Values (lv2Bundle()), bundleName);

TEST_P (LV2Metadata, TheValidatorFindsNoError)
{
    // From inside the bundle: the validator splits its arguments at spaces, and the bundle's
    // name has one.
    const auto out = run ({ "sh", "-c", "cd \"$1\" && exec lv2_validate manifest.ttl dsp.ttl ui.ttl", "sh", bundleDir().getFullPathName() });
    ASSERT_TRUE (out.started);
    ASSERT_FALSE (out.text.contains ("not found")) << "lv2_validate (Debian's lv2-dev, with sordi) is missing: run tools/setup.sh\n"
                                                   << out.text;
    for (const char* file : { "manifest.ttl", "dsp.ttl", "ui.ttl" })
        EXPECT_FALSE (out.text.contains (juce::String ("Skipping file ") + file)) << file << " was not checked";
    const auto summary = juce::StringArray::fromLines (out.text.trim()).joinIntoString ("\n").fromLastOccurrenceOf ("\n", false, false);
    std::cout << "[ validate ] " << summary << "\n";
    EXPECT_EQ (out.exitCode, 0) << out.text;
    EXPECT_TRUE (summary.startsWith ("Found 0 errors")) << out.text;
}

// For every choice and switch of our layout: the TTL offers one scale point per choice, and a
// host that sends a point's value gives the plug-in the choice the point's label names.
TEST_P (LV2Metadata, EveryScalePointSetsTheChoiceItNames)
{
    juce::String error;
    const auto graph = readGraph (bundleDir().getChildFile ("dsp.ttl"), error);
    ASSERT_TRUE (error.isEmpty()) << error;

    auto h = load (48000.0, 64);
    ASSERT_NE (h, nullptr);
    ASSERT_TRUE (h->prepare (48000.0, 64));
    int checked = 0;
    for (auto* p : layoutReference->getParameters().processor.getParameters())
    {
        auto* ours = dynamic_cast<juce::RangedAudioParameter*> (p);
        const bool choice = dynamic_cast<juce::AudioParameterChoice*> (p) != nullptr || dynamic_cast<juce::AudioParameterBool*> (p) != nullptr;
        // The LV2 wrapper sets the main bypass from the host's "enabled" port before every block.
        if (ours == nullptr || ! choice || p == layoutReference->getBypassParameter())
            continue;
        const auto id = ours->getParameterID();
        const auto subject = juce::String (JucePlugin_LV2URI) + ":" + id;
        const auto node = graph.find (subject);
        ASSERT_NE (node, graph.end()) << id << " is not in the TTL";
        const float low = one (graph, subject, lv2Minimum).getFloatValue();
        const float high = one (graph, subject, lv2Maximum).getFloatValue();
        const auto points = node->second.equal_range (scalePoint);
        EXPECT_EQ (static_cast<int> (std::distance (points.first, points.second)), ours->getNumSteps()) << id;
        for (auto it = points.first; it != points.second; ++it)
        {
            const auto label = one (graph, it->second, rdfsLabel);
            const float value = one (graph, it->second, rdfValue).getFloatValue();
            h->param (id)->setValue ((value - low) / (high - low));
            h->settle (64);
            const auto own = pluginsOwnValues (**h);
            ASSERT_EQ (own.count (id), 1u) << id;
            EXPECT_EQ (ours->getText (ours->convertTo0to1 (own.at (id)), 1024), label) << id << " sent as " << value;
            ++checked;
        }
    }
    std::cout << "[ points   ] " << checked << " scale points checked\n";
    EXPECT_GT (checked, 70);
}
