// Reads each file as a community web API answer (status 200) through the JSON answer rule: the
// size cap, the strict parse and the object test. Prints how many were objects.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "community/client.hpp"

int main(int argc, char** argv) {
    int objects = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (body.size() > zorv::community::json_answer_limit) continue;
        const zorv::community::ApiAnswer answer{.body = std::move(body), .status = 200, .content_type = {}};
        if (zorv::community::read_json_answer(answer)) ++objects;
    }
    std::printf("%d\n", objects);
    return 0;
}
