# make test   builds the module into .venv and runs every test
# make demo   builds it and runs examples/demo.py (PORT=/dev/ttyUSB0 BAUD=1000000 for a real bus)
# make asan   runs the tests against a build with AddressSanitizer and UndefinedBehaviorSanitizer
# make bench  measures per-call cost against the vendors' SDKs and a bare C client (bench/results.md)

PYTHON ?= $(shell tools/find-python)
VENV := .venv
ASAN_VENV := .venv-asan
PORT ?=
BAUD ?= 1000000

.PHONY: test demo asan native-tests bench clean

$(VENV)/bin/python:
	$(PYTHON) -m venv $(VENV)
	$(VENV)/bin/pip install --quiet --upgrade pip

install: $(VENV)/bin/python
	$(VENV)/bin/pip install --quiet ".[test]"

# Most of a test's time is spent waiting on the fake bus, so several run at once.
test: install native-tests
	$(VENV)/bin/python -m pytest -q -n 4

# The protocol layer on its own, without Python.
native-tests: $(VENV)/bin/python
	$(VENV)/bin/pip install --quiet cmake ninja
	$(VENV)/bin/cmake -S . -B build/native -G Ninja -DMOTORBUS_NATIVE_TESTS=ON > /dev/null
	$(VENV)/bin/cmake --build build/native
	build/native/motorbus_native_tests

demo: install
	$(VENV)/bin/python examples/demo.py $(if $(PORT),--port $(PORT) --baud $(BAUD))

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
