# Two user commands: `make run` and `make test`.
PRESET ?= release
BUILD_DIR := build
JOBS ?= $(shell nproc)

.PHONY: run test deps configure build

run: build
	@if [ -x $(BUILD_DIR)/bin/orvkv ]; then \
	  exec $(BUILD_DIR)/bin/orvkv; \
	else \
	  echo "Everything is built, but the main program (orvkv) does not exist yet: there is nothing to start."; \
	fi

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

deps:
	./scripts/install-deps.sh

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)
