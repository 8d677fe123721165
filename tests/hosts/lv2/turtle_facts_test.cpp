// What a validator cannot see in the generated Turtle, read back through lilv as hosts read
// it: contiguous indices, unique symbols, names, defaults within ranges, the ranges and
// preset values the component's tables give, exact to the bit.
#include "PortLayout.h"
#include "lv2_harness.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

namespace {

using hwlv2test::PortBySymbol;
using hwlv2test::Presets;
using hwlv2test::PresetTable;
using hwlv2test::Range;
using hwlv2test::RangeOf;
using hwlv2test::World;

std::uint32_t Bits(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}

} // namespace

// Walks the ports by index and gathers the symbols in a set to find repeats. The count is asserted
// first, since a port added or dropped would shift the meaning of the indices the host connects
// by.
TEST(Lv2Turtle, PortsAreContiguousNamedAndTheirDefaultsLieInTheirRanges) {
    World w;
    ASSERT_NE(w.plugin, nullptr);
    ASSERT_TRUE(lilv_plugin_verify(w.plugin));
    const uint32_t n = lilv_plugin_get_num_ports(w.plugin);
    ASSERT_EQ(n, 22u); // four audio ports, nine controls, nine monitors, no latency port
    LilvNode* control = w.uri(LILV_URI_CONTROL_PORT);
    LilvNode* input = w.uri(LILV_URI_INPUT_PORT);
    std::set<std::string> symbols;
    for (uint32_t i = 0; i < n; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(w.plugin, i);
        ASSERT_NE(port, nullptr) << i;
        EXPECT_EQ(lilv_port_get_index(w.plugin, port), i);
        // The symbol's node stays the port's own, so it is copied here and not freed, unlike the
        // name below, which lilv hands over to the caller.
        std::string symbol = lilv_node_as_string(lilv_port_get_symbol(w.plugin, port));
        // LV2 wants symbols shaped like C identifiers: a letter or underscore first, then letters,
        // digits and underscores. The casts matter because the ctype functions are undefined for a
        // negative char.
        EXPECT_TRUE(!symbol.empty() && !std::isdigit(static_cast<unsigned char>(symbol[0])));
        for (char c : symbol)
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '_') << symbol;
        EXPECT_TRUE(symbols.insert(symbol).second) << "repeated symbol " << symbol;
        LilvNode* name = lilv_port_get_name(w.plugin, port);
        EXPECT_TRUE(name && *lilv_node_as_string(name)) << symbol;
        lilv_node_free(name);
        // Only inputs need a default from the host. The monitors are control ports too, but
        // outputs; their limits are compared with their controls' in the last test.
        if (lilv_port_is_a(w.plugin, port, control) && lilv_port_is_a(w.plugin, port, input)) {
            LilvNode *def, *min, *max;
            // lilv writes null for a bound the Turtle lacks, so the uninitialised pointers can be
            // tested right after the call. The nodes it does give belong to the caller.
            lilv_port_get_range(w.plugin, port, &def, &min, &max);
            ASSERT_TRUE(def && min && max) << symbol;
            // The limits are inclusive: a default of 95 in 0 .. 100 passes, and so does a switch
            // whose default 1 is also its maximum.
            EXPECT_LE(lilv_node_as_float(min), lilv_node_as_float(def)) << symbol;
            EXPECT_LE(lilv_node_as_float(def), lilv_node_as_float(max)) << symbol;
            lilv_node_free(def);
            lilv_node_free(min);
            lilv_node_free(max);
        }
    }
    lilv_node_free(control);
    lilv_node_free(input);
    // A host must refuse a plug-in whose required features it does not offer, so an empty list
    // keeps it loadable everywhere.
    LilvNodes* required = lilv_plugin_get_required_features(w.plugin);
    EXPECT_EQ(lilv_nodes_size(required), 0u);
    lilv_nodes_free(required);
}

// Parameter table at 44100 and 48000 Hz: Bass Correction 20 .. sr/4, Treble Correction
// sr/4 .. sr/2, so the Turtle's fixed ranges are 20 .. 12000 and 11025 .. 24000. Phase
// Adjust reports 0 .. 0.1 s, but Metal sets 0.22 s, so its port goes to 0.22.
TEST(Lv2Turtle, ControlRangesAreTheComponentsOwnWidenedToBothRatesAndThePresets) {
    World w;
    ASSERT_NE(w.plugin, nullptr);
    // Each entry reads default, minimum, maximum. The upper limit 12000 is 48000 / 4, the lower
    // limit 11025 is 44100 / 4, and 24000 is 48000 / 2.
    const std::map<std::string, Range> expected = {
        {"vocal_reduction", {1, 0, 1}}, // enabled = parameter 0 at 0
        {"intensity", {95, 0, 100}},
        {"phase_adjust", {0.04f, 0, 0.22f}},
        {"bass_correction", {180, 20, 12000}},
        {"bass_cut_boost", {0, -10, 10}},
        {"treble_correction", {16206, 11025, 24000}},
        {"treble_cut_boost", {0, -10, 10}}, // the reported default, not the initial -1
        {"target", {3200, 500, 10000}},
        {"width", {5200, 20, 12000}},
    };
    // The loop follows the table, not the plug-in, so a control missing from the table would go
    // unnoticed here; the last test fixes the number of controls at nine.
    for (const auto& [symbol, r] : expected) {
        const LilvPort* port = PortBySymbol(w, symbol);
        ASSERT_NE(port, nullptr) << symbol;
        Range got = RangeOf(w, port);
        EXPECT_EQ(Bits(got.def), Bits(r.def)) << symbol;
        EXPECT_EQ(Bits(got.min), Bits(r.min)) << symbol;
        EXPECT_EQ(Bits(got.max), Bits(r.max)) << symbol;
    }
    LilvNode* enabled = w.uri("http://lv2plug.in/ns/lv2core#enabled");
    LilvNode* input = w.uri(LILV_URI_INPUT_PORT);
    // Hosts find the on/off switch by this designation and not by its symbol, so the lookup goes
    // the same way, among input ports only.
    const LilvPort* enable = lilv_plugin_get_port_by_designation(w.plugin, input, enabled);
    ASSERT_NE(enable, nullptr);
    EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(w.plugin, enable)), "vocal_reduction");
    for (LilvNode* node : {enabled, input})
        lilv_node_free(node);
}

// A host that holds each control to its declared range (Ardour's sliders do) still applies
// every preset whole: each value a preset sets lies within its port's range.
TEST(Lv2Turtle, EveryPresetValueLiesWithinItsPortsRange) {
    World w;
    ASSERT_NE(w.plugin, nullptr);
    const PresetTable presets = Presets(w);
    EXPECT_EQ(presets.size(), 4u);
    for (const auto& [name, values] : presets) {
        // Without this a preset that sets nothing would pass, as the inner loop would have nothing
        // to check.
        EXPECT_FALSE(values.empty()) << name;
        for (const auto& [symbol, v] : values) {
            const LilvPort* port = PortBySymbol(w, symbol);
            ASSERT_NE(port, nullptr) << name << " " << symbol;
            Range r = RangeOf(w, port);
            // Both ends count as inside, which Metal needs: its phase_adjust of 0.22 is exactly
            // the port's maximum. A NaN fails both comparisons and so is reported.
            EXPECT_TRUE(r.min <= v && v <= r.max) << name << " sets " << symbol << " to " << v
                                                  << ", outside " << r.min << " .. " << r.max;
        }
    }
}

// The factory preset table: eight values each, parameter 0 untouched, Metal's 0.22 s kept
// although it lies above the reported 0.1.
TEST(Lv2Turtle, PresetsCarryTheFactoryValuesBitForBit) {
    World w;
    ASSERT_NE(w.plugin, nullptr);
    // The order is that of the columns in the table below: for Jazz, k = 2 pairs bass_correction
    // with 114.
    const char* symbols[] = {
        "intensity",         "phase_adjust",     "bass_correction", "bass_cut_boost",
        "treble_correction", "treble_cut_boost", "target",          "width"};
    const std::map<std::string, std::vector<float>> table = {
        {"Jazz", {93, 0.03f, 114, -2, 16106, 0, 3000, 5850}},
        {"Light Rock", {90, 0.03f, 124, 1, 16206, 0, 3500, 5800}},
        {"Hard Rock", {92, 0.04f, 200, 0, 16206, -1, 3200, 5266}},
        {"Metal", {88, 0.22f, 400, 1, 18206, -1.2f, 3819, 5066}},
    };
    PresetTable found = Presets(w);
    // Must come before the lookups, because found[name] adds an empty entry for a name it lacks.
    // With equal sizes and each expected name present, there can be no extra preset either.
    ASSERT_EQ(found.size(), table.size());
    for (const auto& [name, want] : table) {
        const auto& got = found[name];
        // Eight entries, together with the eight symbols found below, leave no room for a further
        // port.
        EXPECT_EQ(got.size(), 8u) << name;
        EXPECT_EQ(got.count("vocal_reduction"), 0u) << name;
        for (std::size_t k = 0; k < 8; ++k) {
            // Asserted and not just expected, since at() throws on a missing symbol.
            ASSERT_EQ(got.count(symbols[k]), 1u) << name << " " << symbols[k];
            EXPECT_EQ(Bits(got.at(symbols[k])), Bits(want[k])) << name << " " << symbols[k];
        }
    }
}

// What a host shows beside the controls: a comment on every port; the frequencies on a
// logarithmic scale; each monitor in its control's unit and range, off the generic controls
// (which show the control itself); and the UI told of every control the panel shows.
TEST(Lv2Turtle, PortsAreDescribedMonitorsReadAsTheirControlsAndTheUiHearsEveryControl) {
    World w;
    ASSERT_NE(w.plugin, nullptr);
    LilvNode* comment = w.uri("http://www.w3.org/2000/01/rdf-schema#comment");
    LilvNode* unit = w.uri("http://lv2plug.in/ns/extensions/units#unit");
    LilvNode* log = w.uri("http://lv2plug.in/ns/ext/port-props#logarithmic");
    LilvNode* notOnGui = w.uri("http://lv2plug.in/ns/ext/port-props#notOnGUI");
    LilvNode* control = w.uri(LILV_URI_CONTROL_PORT);
    LilvNode* input = w.uri(LILV_URI_INPUT_PORT);
    std::set<std::string> controls, logarithmic;
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports(w.plugin); ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(w.plugin, i);
        std::string symbol = lilv_node_as_string(lilv_port_get_symbol(w.plugin, port));
        LilvNode* text = lilv_port_get(w.plugin, port, comment);
        EXPECT_TRUE(text && lilv_node_is_string(text) && *lilv_node_as_string(text)) << symbol;
        lilv_node_free(text);
        // Audio ports and monitors leave here, after their comment has been checked; what follows
        // concerns the input controls.
        if (!lilv_port_is_a(w.plugin, port, control) || !lilv_port_is_a(w.plugin, port, input))
            continue;
        controls.insert(symbol);
        if (lilv_port_has_property(w.plugin, port, log)) logarithmic.insert(symbol);
        EXPECT_FALSE(lilv_port_has_property(w.plugin, port, notOnGui)) << symbol;

        // A monitor is tied to its control by name alone: target is shown by target_out. Renaming
        // one without the other breaks the pair.
        const LilvPort* monitor = PortBySymbol(w, symbol + "_out");
        ASSERT_NE(monitor, nullptr) << symbol;
        EXPECT_FALSE(lilv_port_is_a(w.plugin, monitor, input)) << symbol;
        EXPECT_TRUE(lilv_port_has_property(w.plugin, monitor, notOnGui)) << symbol;
        // Only the limits are compared; a monitor's default may differ from its control's.
        Range in = RangeOf(w, port), out = RangeOf(w, monitor);
        EXPECT_EQ(Bits(out.min), Bits(in.min)) << symbol;
        EXPECT_EQ(Bits(out.max), Bits(in.max)) << symbol;
        LilvNode* inUnit = lilv_port_get(w.plugin, port, unit);
        LilvNode* outUnit = lilv_port_get(w.plugin, monitor, unit);
        // Either both ports have the same unit or neither has one; a unit on one side only fails.
        EXPECT_TRUE(inUnit ? outUnit && lilv_node_equals(inUnit, outUnit) : !outUnit) << symbol;
        lilv_node_free(inUnit);
        lilv_node_free(outUnit);
    }
    EXPECT_EQ(controls.size(), 9u);
    // Comparing whole sets catches a frequency without the property as well as another control
    // that has it by mistake.
    EXPECT_EQ(logarithmic,
              (std::set<std::string>{"bass_correction", "treble_correction", "target", "width"}));

    LilvUIs* uis = lilv_plugin_get_uis(w.plugin);
    LilvNode* uiUri = w.uri(hwlv2::kUiURI);
    ASSERT_NE(lilv_uis_get_by_uri(uis, uiUri), nullptr);
    LilvNode* notification = w.uri("http://lv2plug.in/ns/extensions/ui#portNotification");
    LilvNode* pluginP = w.uri("http://lv2plug.in/ns/extensions/ui#plugin");
    LilvNode* protocolP = w.uri("http://lv2plug.in/ns/extensions/ui#protocol");
    LilvNode* floatProtocol = w.uri("http://lv2plug.in/ns/extensions/ui#floatProtocol");
    LilvNode* symbolP = w.uri("http://lv2plug.in/ns/lv2core#symbol");
    std::set<std::string> heard;
    // The null object is a wildcard: this gives each node the UI names as a port notification,
    // whose plug-in, protocol and symbol are then read in turn.
    LilvNodes* notes = lilv_world_find_nodes(w.world, uiUri, notification, nullptr);
    LILV_FOREACH(nodes, i, notes) {
        const LilvNode* n = lilv_nodes_get(notes, i);
        LilvNode* plugin = lilv_world_get(w.world, n, pluginP, nullptr);
        LilvNode* symbol = lilv_world_get(w.world, n, symbolP, nullptr);
        EXPECT_TRUE(plugin && lilv_node_equals(plugin, lilv_plugin_get_uri(w.plugin)));
        EXPECT_TRUE(lilv_world_ask(w.world, n, protocolP, floatProtocol));
        if (symbol) heard.insert(lilv_node_as_string(symbol));
        lilv_node_free(plugin);
        lilv_node_free(symbol);
    }
    lilv_nodes_free(notes);
    // Fails both ways: for a control the UI is not told of, and for a notification about some
    // other port, such as a monitor. Repeated notifications collapse in the set and go unseen.
    EXPECT_EQ(heard, controls);
    lilv_uis_free(uis);
    // These nodes were made in the world that w holds, so they are released while w is still in
    // scope.
    for (LilvNode* node : {comment, unit, log, notOnGui, control, input, uiUri, notification,
                           pluginP, protocolP, floatProtocol, symbolP})
        lilv_node_free(node);
}
