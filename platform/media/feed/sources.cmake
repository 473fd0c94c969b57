target_sources(platform PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/StreamFeed.h ${CMAKE_CURRENT_LIST_DIR}/StreamFeed.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AdaptiveRate.h ${CMAKE_CURRENT_LIST_DIR}/AdaptiveRate.cpp
)
