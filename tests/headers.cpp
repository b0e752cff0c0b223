// Only there to build the tests' precompiled headers.
