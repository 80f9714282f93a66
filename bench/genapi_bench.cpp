// Node layer benchmark: look-up by name in node maps of 100 and 700 nodes, and
// feature reads through the node interfaces. Prints nanoseconds per operation.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>
#include "../sdk/src/genapi/Internal.h"

using namespace Quorvane::GenApi;
using Clock = std::chrono::steady_clock;

namespace {

// Written on every timed iteration; being volatile, each store must happen, so the compiler cannot
// drop the loops whose results are otherwise unused.
volatile int64_t g_sink;

template <class F>
double NanosPerOp(F&& f, int64_t ops) {
    f(ops / 10);  // warm up
    auto start = Clock::now();
    f(ops);
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / static_cast<double>(ops);
}

// For nodes = 2 this gives two Integer elements, Feature0 with value 0 and Feature1 with value 1;
// names and values always follow the index.
std::string Map(int nodes) {
    std::string xml = "<RegisterDescription>";
    for (int i = 0; i < nodes; ++i)
        xml += "<Integer Name=\"Feature" + std::to_string(i) + "\"><Value>" + std::to_string(i) + "</Value></Integer>";
    return xml + "</RegisterDescription>";
}

void Lookup(int nodes) {
    std::unique_ptr<NodeMap> map(Sdk::LoadNodeMapFromString(Map(nodes), nullptr));
    std::vector<gcstring> names;
    // The names are built before timing, so the loop measures GetNode alone and not string
    // construction.
    for (int i = 0; i < nodes; ++i) names.push_back(("Feature" + std::to_string(i)).c_str());
    double ns = NanosPerOp(
        [&](int64_t n) {
            // i % nodes cycles through every name in turn; the node's address goes to g_sink.
            for (int64_t i = 0; i < n; ++i) g_sink = reinterpret_cast<intptr_t>(map->GetNode(names[static_cast<size_t>(i % nodes)]));
        },
        2000000);
    printf("GetNode by name, %3d nodes: %6.1f ns/op\n", nodes, ns);
}

template <class Read>
void Reads(const char* what, Read&& read) {
    // Times 5,000,000 calls of read, each result stored to g_sink.
    double ns = NanosPerOp(
        [&](int64_t n) {
            for (int64_t i = 0; i < n; ++i) g_sink = read();
        },
        5000000);
    printf("%-45s %6.1f ns/op\n", what, ns);
}

} // namespace

int main() {
    Lookup(100);
    Lookup(700);
    std::unique_ptr<NodeMap> camera(Sdk::LoadNodeMap(Sdk::kCameraDescription, nullptr));
    auto* width = dynamic_cast<IInteger*>(camera->GetNode("Width"));
    auto* exposure = dynamic_cast<IFloat*>(camera->GetNode("ExposureTime"));
    auto* format = dynamic_cast<IEnumeration*>(camera->GetNode("PixelFormat"));
    // Looked up once, outside the timed loop, so only GetInt is measured.
    Sdk::Feature fastWidth = Sdk::FindFeature(*camera, "Width");
    Reads("IInteger::GetValue (Width, locked by a flag)", [&] { return width->GetValue(); });
    Reads("IFloat::GetValue (ExposureTime)", [&] { return static_cast<int64_t>(exposure->GetValue()); });
    Reads("IEnumeration::GetIntValue (PixelFormat)", [&] { return format->GetIntValue(); });
    Reads("Sdk::Feature::GetInt (Width)", [&] { return fastWidth.GetInt(); });
    return 0;
}
