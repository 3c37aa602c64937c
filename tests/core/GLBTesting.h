/*
 * Assembles a glTF scene and its binary data side by side, then joins them into one byte vector.
 * The builder calls append to the shared json and bin members and return the index of the entry
 * they added, for a later entry to refer to: view() serves floats() and indices(), and mesh() uses
 * those two. bytes() takes both members as they stand, so it belongs after the last builder call.
 */
#pragma once

// Builds small GLB files in memory for the reader and mesh tests.

#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace sorvanne::test {

class TestGLB {
public:
    using Json = nlohmann::json;

    Json json = Json::object();
    std::vector<uint8_t> bin;

    // Pads bin with zeros before taking the offset, so a view starts on a multiple of 4 whatever
    // came before: after 6 bytes the next view begins at 8. byteLength leaves the padding out.
    // data must not point into bin, which grows here.
    int view(const void* data, size_t size) {
        while (bin.size() % 4) bin.push_back(0);
        const size_t offset = bin.size();
        bin.insert(bin.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        json["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", size}});
        return int(json["bufferViews"].size()) - 1;
    }
    int floats(const std::vector<float>& values, const char* type, size_t components) {
        json["accessors"].push_back({{"bufferView", view(values.data(), values.size() * 4)},
                                     {"componentType", 5126},
                                     {"type", type},
                                     {"count", values.size() / components}});
        return int(json["accessors"].size()) - 1;
    }
    // Stores the low width bytes of each value, lowest first: 258 as 5123 becomes 2, 1, while a
    // one-byte type keeps just the 2.
    int indices(const std::vector<uint32_t>& values, int componentType = 5125) {
        std::vector<uint8_t> bytes;
        const size_t width = componentType == 5125 ? 4 : componentType == 5123 ? 2 : 1;
        for (uint32_t v : values)
            for (size_t b = 0; b < width; ++b) bytes.push_back(uint8_t(v >> (8 * b)));
        json["accessors"].push_back({{"bufferView", view(bytes.data(), bytes.size())},
                                     {"componentType", componentType},
                                     {"type", "SCALAR"},
                                     {"count", values.size()}});
        return int(json["accessors"].size()) - 1;
    }
    // A mesh of one primitive: positions (x, y, z per vertex), a triangle list and a material.
    int mesh(const std::vector<float>& positions, const std::vector<uint32_t>& triangleList, int material = 0,
             Json extraAttributes = Json::object()) {
        Json attributes = extraAttributes;
        // Set after the copy, so a POSITION in extraAttributes is replaced.
        attributes["POSITION"] = floats(positions, "VEC3", 3);
        json["meshes"].push_back(
            {{"primitives", {{{"attributes", attributes}, {"indices", indices(triangleList)}, {"material", material}}}}});
        return int(json["meshes"].size()) - 1;
    }
    int node(Json node) {
        json["nodes"].push_back(std::move(node));
        return int(json["nodes"].size()) - 1;
    }

    std::vector<uint8_t> bytes() const {
        // Spaces after a JSON value mean nothing to a parser, so they can fill the chunk to a
        // multiple of 4: 10 characters become 12.
        std::string text = json.dump();
        while (text.size() % 4) text.push_back(' ');
        std::vector<uint8_t> out = {'g', 'l', 'T', 'F', 2, 0, 0, 0, 0, 0, 0, 0};
        put32(out, uint32_t(text.size()));
        out.insert(out.end(), {'J', 'S', 'O', 'N'});
        out.insert(out.end(), text.begin(), text.end());
        put32(out, uint32_t(bin.size()));
        out.insert(out.end(), {'B', 'I', 'N', 0});
        out.insert(out.end(), bin.begin(), bin.end());
        return out;
    }

private:
    static void put32(std::vector<uint8_t>& out, uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    }
};

}  // namespace sorvanne::test
