# Every dependency is a Debian package installed by scripts/setup.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)

pkg_check_modules(LUA51 REQUIRED IMPORTED_TARGET lua5.1)
add_library(Quill::lua ALIAS PkgConfig::LUA51)

pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
add_library(Quill::lz4 ALIAS PkgConfig::LZ4)

pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
add_library(Quill::bullet ALIAS PkgConfig::BULLET)

find_package(SDL2 REQUIRED CONFIG)

pkg_check_modules(LZF REQUIRED IMPORTED_TARGET liblzf)
add_library(Quill::lzf ALIAS PkgConfig::LZF)

# Peers of the benchmarks only: found when present, never required by the engine.
if(QUILL_BUILD_BENCH)
    find_package(absl CONFIG)
    find_package(TBB CONFIG)
    find_package(Boost)
    find_package(glm CONFIG)
    find_package(assimp CONFIG QUIET)
    find_package(RapidJSON CONFIG)
    if(RapidJSON_FOUND)
        # The library's stack computes its first push from a null start pointer, which clang's
        # UndefinedBehaviorSanitizer stops at as pointer overflow: the peer's code, not ours.
        add_library(quill_rapidjson INTERFACE)
        target_compile_options(quill_rapidjson INTERFACE $<$<CXX_COMPILER_ID:Clang>:-fno-sanitize=pointer-overflow>)
        add_library(Quill::rapidjson ALIAS quill_rapidjson)
    endif()
    pkg_check_modules(LIBDEFLATE IMPORTED_TARGET libdeflate)
    pkg_check_modules(ENET IMPORTED_TARGET libenet)
    pkg_check_modules(PROTOBUF IMPORTED_TARGET protobuf)
    pkg_check_modules(OPENAL IMPORTED_TARGET openal)
    pkg_check_modules(IMGUI IMPORTED_TARGET imgui)
endif()
