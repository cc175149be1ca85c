# Instruction-set flags for the kernels that are chosen at run time. Everything else stays
# baseline x86-64 so the plug-in loads on any CPU of that family.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|amd64")
    set_property(SOURCE ${CMAKE_SOURCE_DIR}/models/LstmKernelsAvx2.cpp
        APPEND PROPERTY COMPILE_OPTIONS -mavx2 -mfma)
    set_property(SOURCE ${CMAKE_SOURCE_DIR}/models/LstmKernelsAvx512.cpp
        APPEND PROPERTY COMPILE_OPTIONS -mavx512f -mavx2 -mfma)
endif()
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|amd64")
    set_property(SOURCE ${CMAKE_SOURCE_DIR}/models/FilmKernelsAvx2.cpp
        APPEND PROPERTY COMPILE_OPTIONS -mavx2 -mfma)
    set_property(SOURCE ${CMAKE_SOURCE_DIR}/models/FilmKernelsAvx512.cpp
        APPEND PROPERTY COMPILE_OPTIONS -mavx512f -mavx2 -mfma)
    # No FMA here: the oversampler's lanes must round as its baseline sum does.
    set_property(SOURCE ${CMAKE_SOURCE_DIR}/dsp/HalfBandOversamplerAvx2.cpp
        APPEND PROPERTY COMPILE_OPTIONS -mavx2 -ffp-contract=off)
endif()

# The portable LSTM step computes both branches of its activations and selects; without
# trapping-math the baseline build may then vectorise that loop (nothing here traps on purpose).
set_property(SOURCE ${CMAKE_SOURCE_DIR}/models/LstmKernels.cpp
    APPEND PROPERTY COMPILE_OPTIONS -fno-trapping-math)
