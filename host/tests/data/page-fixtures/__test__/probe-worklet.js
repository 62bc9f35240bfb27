// An audio worklet that the host tests load from the page's own origin.
registerProcessor("probe-processor", class extends AudioWorkletProcessor {
  process() {
    return true;
  }
});
