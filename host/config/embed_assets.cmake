# Placeholder until the asset embedding lands: an empty table.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/generated/embedded_assets_stub.cpp
  "#include \"config/assets.h\"\nnamespace vyntra { EmbeddedAssetTable embedded_assets() { return {}; } }\n")
add_library(vyntra_embedded_assets STATIC ${CMAKE_CURRENT_BINARY_DIR}/generated/embedded_assets_stub.cpp)
target_link_libraries(vyntra_embedded_assets PUBLIC vyntra_config)
