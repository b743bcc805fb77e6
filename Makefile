# make test   builds the module into .venv and runs every test
# make demo   builds it and runs examples/demo.py (PORT=/dev/ttyUSB0 BAUD=1000000 for a real bus)
# make asan   runs the tests against a build with AddressSanitizer and UndefinedBehaviorSanitizer
# make bench  measures per-call cost against the vendors' SDKs and a bare C client (bench/results.md)

PYTHON ?= $(shell tools/find-python)
VENV := .venv
ASAN_VENV := .venv-asan
PORT ?=
BAUD ?= 1000000

# Stamps: the tools the build needs, then the extension installed in .venv.
TOOLS := $(VENV)/.tools-installed
INSTALLED := $(VENV)/.motorbus-installed
# Everything the extension's build reads; the build directory set in
# pyproject.toml persists, so a change recompiles only what it touches.
BUILD_INPUTS := CMakeLists.txt pyproject.toml README.md LICENSE $(shell find src -type f)

.PHONY: install test demo asan native-tests bench clean

$(VENV)/bin/python:
	@echo "Creating $(VENV) with $(PYTHON) ($$($(PYTHON) --version))"
	@$(PYTHON) -m venv $(VENV)

# The build runs in .venv itself, without an isolated environment of its own,
# so that its paths, and with them the build directory, stay the same.
$(TOOLS): $(VENV)/bin/python pyproject.toml
	@echo "Installing the build tools into $(VENV)"
	@$(VENV)/bin/pip install --quiet --upgrade pip
	@$(VENV)/bin/python -c 'import tomllib; print(*tomllib.load(open("pyproject.toml", "rb"))["build-system"]["requires"], sep="\n")' \
		| $(VENV)/bin/pip install --quiet cmake ninja -r /dev/stdin
	@touch $@

$(INSTALLED): $(TOOLS) $(BUILD_INPUTS)
	@echo "Building the C++ extension into $(VENV) (the first build takes about a minute)"
	@$(VENV)/bin/pip install --quiet --no-build-isolation ".[test]"
	@touch $@

install: $(INSTALLED)

# Most of a test's time is spent waiting on the fake bus, so several run at once.
test: install native-tests
	@echo "Running the test suite"
	@$(VENV)/bin/python -m pytest -q -n 4

# The protocol layer on its own, without Python.
native-tests: $(TOOLS)
	@echo "Building and running the native tests"
	@$(VENV)/bin/cmake -S . -B build/native -G Ninja -DCMAKE_MAKE_PROGRAM=$(CURDIR)/$(VENV)/bin/ninja \
		-DMOTORBUS_NATIVE_TESTS=ON > /dev/null
	@$(VENV)/bin/cmake --build build/native -- --quiet
	@build/native/motorbus_native_tests

demo: install
	@$(VENV)/bin/python examples/demo.py $(if $(PORT),--port $(PORT) --baud $(BAUD))

$(ASAN_VENV)/bin/python:
	$(PYTHON) -m venv $(ASAN_VENV)
	$(ASAN_VENV)/bin/pip install --quiet --upgrade pip

asan: $(ASAN_VENV)/bin/python
	$(ASAN_VENV)/bin/pip install --quiet ".[test]" -C cmake.define.MOTORBUS_SANITIZE=ON \
		-C cmake.build-type=Debug -C build-dir=build/asan
	LD_PRELOAD="$$(g++ -print-file-name=libasan.so) $$(g++ -print-file-name=libubsan.so)" \
		ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		$(ASAN_VENV)/bin/python -m pytest -q -n 4 -p no:cacheprovider

# Per-call cost against the vendors' SDKs and a bare C client; needs gcc and valgrind.
bench: install
	$(VENV)/bin/pip install --quiet dynamixel-sdk feetech-servo-sdk
	$(VENV)/bin/python bench/bench_calls.py

clean:
	rm -rf build $(VENV) $(ASAN_VENV)
