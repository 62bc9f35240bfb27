# The web client (${VYNTRA_DIST_DIR}) compressed with brotli into the
# executable: a build-time tool packs every file into one blob that an
# assembler file includes with .incbin, and writes the table source (keys,
# offsets, sizes, script hashes). Adding, removing or changing a file of the
# web build regenerates it.
#
# The tool's source ends in .cc so that the config library's *.cpp glob
# leaves it out.
enable_language(ASM)

if(NOT EXISTS "${VYNTRA_DIST_DIR}")
  message(WARNING "${VYNTRA_DIST_DIR} does not exist: the program will carry no web client (run `npx vite build` first)")
endif()
file(GLOB_RECURSE VYNTRA_DIST_FILES CONFIGURE_DEPENDS LIST_DIRECTORIES false "${VYNTRA_DIST_DIR}/*")

# A build with tests also serves a few small page fixtures under /__test__/
# (a WebAssembly module and an audio worklet the host tests load from our origin).
option(VYNTRA_PAGE_TEST_FIXTURES "Serve the host tests' page fixtures" ${VYNTRA_TESTS})
set(VYNTRA_EXTRA_ASSET_DIRS)
if(VYNTRA_PAGE_TEST_FIXTURES)
  set(VYNTRA_EXTRA_ASSET_DIRS ${CMAKE_CURRENT_SOURCE_DIR}/tests/data/page-fixtures)
  file(GLOB_RECURSE VYNTRA_FIXTURE_FILES CONFIGURE_DEPENDS LIST_DIRECTORIES false "${VYNTRA_EXTRA_ASSET_DIRS}/*")
  list(APPEND VYNTRA_DIST_FILES ${VYNTRA_FIXTURE_FILES})
endif()

add_executable(vyntra_asset_packer ${CMAKE_CURRENT_SOURCE_DIR}/config/asset_packer/asset_packer.cc)
target_compile_options(vyntra_asset_packer PRIVATE ${VYNTRA_WARNINGS})
target_link_libraries(vyntra_asset_packer PRIVATE Qt6::Core PkgConfig::BROTLI)

set(VYNTRA_ASSETS_OUT ${CMAKE_CURRENT_BINARY_DIR}/generated/assets)
# Rewritten only when the list changes, so that a removed file regenerates too.
string(REPLACE ";" "\n" VYNTRA_DIST_LIST "${VYNTRA_DIST_FILES}")
file(CONFIGURE OUTPUT ${VYNTRA_ASSETS_OUT}/dist_files.txt CONTENT "${VYNTRA_DIST_LIST}\n" @ONLY)
add_custom_command(
  OUTPUT ${VYNTRA_ASSETS_OUT}/assets.bin ${VYNTRA_ASSETS_OUT}/embedded_assets.S
         ${VYNTRA_ASSETS_OUT}/embedded_assets_table.cpp
  COMMAND vyntra_asset_packer "${VYNTRA_DIST_DIR}" "${VYNTRA_ASSETS_OUT}" ${VYNTRA_EXTRA_ASSET_DIRS}
  DEPENDS vyntra_asset_packer ${VYNTRA_DIST_FILES} ${VYNTRA_ASSETS_OUT}/dist_files.txt
  COMMENT "Compressing the web client from ${VYNTRA_DIST_DIR}"
  VERBATIM)
set_source_files_properties(${VYNTRA_ASSETS_OUT}/embedded_assets.S PROPERTIES OBJECT_DEPENDS
                            ${VYNTRA_ASSETS_OUT}/assets.bin)

add_library(vyntra_embedded_assets STATIC ${VYNTRA_ASSETS_OUT}/embedded_assets.S
                                          ${VYNTRA_ASSETS_OUT}/embedded_assets_table.cpp)
target_link_libraries(vyntra_embedded_assets PUBLIC vyntra_config)
