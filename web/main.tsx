import { controller } from "./state/controller/instance";
import { startPage } from "./shell/startPage";
import "./shell/styles.css";

const element = document.getElementById("root");
if (element) startPage(element, controller.tokenRead);
